// Test entry point. The process runs in a job that ends every process it started when it
// exits, so a program a test brought up (the progress window in failure mode waits for a
// person) neither outlives the test nor keeps the runner's output pipe open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

void JoinKillOnCloseJob()
{
    // Deliberately never closed: the system closes it when this process ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        std::fprintf(stderr, "test main: no job object (error %lu)\n", GetLastError());
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        std::fprintf(stderr, "test main: cannot join the job (error %lu)\n", GetLastError());
        CloseHandle(job);
    }
}

} // namespace

int main(int argc, char** argv)
{
    JoinKillOnCloseJob();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
