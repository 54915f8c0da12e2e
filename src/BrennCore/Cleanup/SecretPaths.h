#pragma once

#include <array>
#include <string_view>

namespace ulmar::SecretPaths {

/// Path components that make themselves and everything inside them secret.
inline constexpr std::array<std::string_view, 7> secretFolders{
    ".aws", ".ssh", ".gnupg", ".docker", ".kube", ".codex", "keychains"};

/// Consecutive components that do the same (the GitHub tool's login).
inline constexpr std::array<std::array<std::string_view, 2>, 1> secretFolderPairs{
    {{".config", "gh"}}};

/// Component names that are secret wherever they stand.
inline constexpr std::array<std::string_view, 13> secretNames{
    ".envrc",           ".netrc",          ".dev.vars",  ".npmrc", ".pypirc",
    "id_rsa",           "id_ed25519",      "id_ecdsa",   "id_dsa", "credentials.json",
    ".git-credentials", "authorized_keys", "known_hosts"};

/// Component beginnings that make a component secret (public halves of keys included).
inline constexpr std::array<std::string_view, 4> keyPrefixes{"id_rsa", "id_ed25519", "id_ecdsa",
                                                             "id_dsa"};

/// Extensions of the last component that mark keys, certificates and their stores.
inline constexpr std::array<std::string_view, 10> secretExtensions{
    "p8",  "p12",     "pfx", "pem", "key", "keychain", "keychain-db", "mobileprovision",
    "jks", "keystore"};

/// Whether the path (relative or absolute, "/"-separated) names a file that holds credentials
/// or keys. A test on the text alone; the disk is never read.
bool isSecret(std::string_view path);

} // namespace ulmar::SecretPaths
