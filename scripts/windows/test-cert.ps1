<#
.SYNOPSIS
Makes the self-signed code-signing certificates that a Windows build signs its test
programs with, trusts them for the current user, and lists them for CMake.

.DESCRIPTION
The module starts its progress program only when the program's Authenticode signature
verifies and names the suite's publisher; the tests also need copies signed by other
names. Windows trusts no self-signed root by itself, so each test certificate is put in
the current user's Root store (Windows asks you to confirm each one) and TrustedPublisher
store. The private keys stay in the current user's certificate store; nothing is written
into the repository. Run once per user, then configure:

  powershell -ExecutionPolicy Bypass -File scripts\windows\test-cert.ps1 -Out build-msvc
  cmake --preset msvc

-Remove takes every certificate this script made out of all three stores again.
#>
param(
    [Parameter(Mandatory = $true)][string]$Out,
    [switch]$Remove
)
$ErrorActionPreference = 'Stop'

# The expected publisher, the second accepted one, a stranger, and the expected name in
# other case (which must be refused).
$publishers = @(
    'Ondrel Device Co., Ltd.',
    'Ondrel Technologies Co., Ltd.',
    'Quillon Software Ltd.',
    'ondrel device co., ltd.'
)
# Marks our certificates, so that -Remove and a second run touch nothing else.
$marker = 'BasicDrag test certificate'
$stores = @('Cert:\CurrentUser\My', 'Cert:\CurrentUser\Root', 'Cert:\CurrentUser\TrustedPublisher')

function Get-Ours([string]$store) {
    Get-ChildItem $store | Where-Object { $_.FriendlyName -eq $marker }
}

if ($Remove) {
    $prints = @(Get-Ours 'Cert:\CurrentUser\My' | ForEach-Object { $_.Thumbprint })
    foreach ($store in $stores) {
        Get-ChildItem $store | Where-Object { $prints -contains $_.Thumbprint } | Remove-Item
    }
    Write-Host "removed $($prints.Count) test certificate(s)"
    return
}

New-Item -ItemType Directory -Force -Path $Out | Out-Null
$lines = @()
foreach ($name in $publishers) {
    # Case matters: two of the names differ only in case.
    $cert = Get-Ours 'Cert:\CurrentUser\My' |
        Where-Object { $_.GetNameInfo('SimpleName', $false) -ceq $name -and $_.NotAfter -gt (Get-Date).AddDays(30) } |
        Select-Object -First 1
    if (-not $cert) {
        # The name holds a comma, so it is quoted inside the distinguished name.
        $cert = New-SelfSignedCertificate -Type CodeSigningCert -Subject ('CN="' + $name + '"') `
            -FriendlyName $marker -CertStoreLocation 'Cert:\CurrentUser\My' `
            -KeyAlgorithm RSA -KeyLength 2048 -HashAlgorithm SHA256 -NotAfter (Get-Date).AddYears(5)
    }
    $cer = Join-Path ([IO.Path]::GetTempPath()) ("basicdrag-" + $cert.Thumbprint + ".cer")
    Export-Certificate -Cert $cert -FilePath $cer | Out-Null
    try {
        foreach ($store in $stores[1..2]) {
            if (-not (Get-ChildItem $store | Where-Object { $_.Thumbprint -eq $cert.Thumbprint })) {
                $imported = Import-Certificate -FilePath $cer -CertStoreLocation $store
                $imported.FriendlyName = $marker
            }
        }
    } finally {
        Remove-Item $cer
    }
    $lines += ($cert.Thumbprint + '|' + $name)
}
$list = Join-Path (Resolve-Path $Out) 'signing-certs.txt'
# UTF-8 without a byte-order mark, which CMake reads as it is.
[IO.File]::WriteAllLines($list, [string[]]$lines)
Write-Host "wrote $list"
