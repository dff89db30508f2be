/*
 * Makes the PKCE verifier, its challenge and the sign-in state from OpenSSL's random bytes and
 * SHA-256, all through one base64url encoder.
 */
#include "drive/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace fendix::drive {

std::string base64UrlEncode(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes, plus a NUL: 32 bytes
  // need 4 * 11 + 1 = 45. Dropping the NUL and one "=" leaves 43.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

namespace {

std::string randomBytes(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("Source aléatoire indisponible");
  return bytes;
}

}  // namespace

std::string newCodeVerifier() { return base64UrlEncode(randomBytes(64)); }

std::string codeChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Hashes the verifier's text as it is sent, not the 64 bytes it encodes.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string newOAuthState() { return base64UrlEncode(randomBytes(32)); }

}  // namespace fendix::drive
