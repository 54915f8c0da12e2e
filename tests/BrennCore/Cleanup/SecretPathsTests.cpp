/*
 * A single table of paths checked against SecretPaths::isSecret, with the expected answer for
 * each.
 */
#include "BrennCore/Cleanup/SecretPaths.h"

#include <gtest/gtest.h>

using namespace ulmar;

// Matches go by whole name or extension, ignoring case, and a matching folder anywhere in the path
// counts. Near misses such as .environment, env.txt and .keys do not match. Empty paths,
// slash-only paths and ".pem" on its own are not secret. Doubled and trailing slashes are
// tolerated.
TEST(SecretPaths, RecognisesCredentialsByFolderNameAndExtension) {
    struct Case {
        const char* path;
        bool secret;
    };
    const Case cases[] = {
        {"App/.env", true},
        {"App/.env.local", true},
        {"App/.environment", false},
        {"App/env.txt", false},
        {"Config/Secrets.PEM", true},
        {"docs/pem.md", false},
        {"home/.config/gh/hosts.yml", true},
        {"home/.config/git/config", false},
        {"gh/.config/x", false},
        {"keys/ID_RSA.pub", true},
        {"Library/Keychains/login.keychain-db", true},
        {".ssh", true},
        {"", false},
        {"///", false},
        {"certs/server.key", true},
        {"certs/server.keys", false},
        {"project/.env/inner.txt", true},
        {"a//b/credentials.json/", true},
        {"/home/u/.aws/config", true},
        {".pem", false},
        {"ŞİFRE/ID_ED25519", true}, // full lower-casing of the rest leaves the key name
        {"build/app.MOBILEPROVISION", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretPaths::isSecret(c.path), c.secret) << c.path;
}
