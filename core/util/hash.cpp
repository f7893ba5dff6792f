#include "core/util/hash.hpp"

// The digest functions below are marked deprecated since OpenSSL 3.0 in favour of EVP,
// but remain part of its API. EVP's first digest sets up the provider machinery, about a
// millisecond on every commit (and reads the system's OpenSSL configuration, which
// OPENSSL_CONF can point anywhere); these compute the same digests directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace kestrane::util {

std::string hex_digits(const unsigned char* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string sha1_hex(std::string_view bytes) { return sha1_hex({}, bytes); }

std::array<unsigned char, 20> sha1_digest(std::string_view head, std::string_view body) {
  static_assert(SHA_DIGEST_LENGTH == 20);
  std::array<unsigned char, 20> digest{};
  SHA_CTX context;
  SHA1_Init(&context);
  SHA1_Update(&context, head.data(), head.size());
  SHA1_Update(&context, body.data(), body.size());
  SHA1_Final(digest.data(), &context);
  return digest;
}

std::string sha1_hex(std::string_view head, std::string_view body) {
  const auto digest = sha1_digest(head, body);
  return hex_digits(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256_Final(digest, &context);
  return hex_digits(digest, sizeof digest);
}

}  // namespace kestrane::util
