#pragma once
// Proof Key for Code Exchange with the S256 method, and the random `state` of a sign-in.

#include <string>
#include <string_view>

namespace fendix::drive {

// Standard Base64 with "+" → "-", "/" → "_" and no trailing "=".
std::string base64UrlEncode(std::string_view bytes);
// 64 bytes from the system's secure random source, base64url-encoded (86 characters).
std::string newCodeVerifier();
// base64url of the SHA-256 of the verifier's UTF-8 bytes (43 characters).
std::string codeChallenge(std::string_view verifier);
// 32 secure random bytes, base64url-encoded: the value a sign-in expects back.
std::string newOAuthState();

}  // namespace fendix::drive
