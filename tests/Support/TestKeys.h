#pragma once

#include <string>

namespace ulmar::test {

/// A new elliptic-curve private key in PEM text (PKCS#8), on the named curve ("P-256").
std::string privateKeyPEM(const char* curve = "P-256");

/// Whether the raw 64-byte ES256 signature (r then s) of the message verifies with the public
/// half of the key.
bool verifiesES256(const std::string& privateKeyPEM, const std::string& message,
                   const std::string& signature);

} // namespace ulmar::test
