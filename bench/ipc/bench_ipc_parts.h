#pragma once
// Prints what each piece of a hub round trip costs here; `count` samples of each.
void BenchParts(int count);
