/*
 * Builds and takes apart the sealed backup file as bytes in memory. Sealing makes a fresh X25519
 * ephemeral key and agrees a shared secret with the recipient public key. backup_kdf turns that
 * secret into the sealing key, and the image is then encrypted behind the authenticated prefix.
 * Reading checks the prefix and header JSON without any key. Opening derives the key pair from the
 * password and the file's salt, reports a different recipient key as the wrong password, and
 * decrypts the image in place inside the caller's buffer, which the returned offsets point into.
 */
#include "backup/sealed_file.hpp"

#include <algorithm>
#include <limits>

#include "base/json_in.hpp"
#include "base/json_out.hpp"
#include "base/text.hpp"
#include "platform/platform.hpp"

namespace quorva {
namespace {

// The first eight bytes of every backup file; read_backup_header compares them before looking at
// anything else.
constexpr std::string_view kMagic = "QUORVAB1";
// Names this format and its version; the same in every export and restore.
constexpr std::string_view kKdfLabel = "QUORVA-BACKUP-v1";
// Pins the label at 16 bytes, so a changed text of another length fails to compile.
static_assert(kKdfLabel.size() == 16);

// The prefix layout: magic at 0–8, salt of 16 bytes to 24, recipient key of 32 to 56, ephemeral
// key of 32 to 88, nonce of 12 to 100, then the 4-byte header length to 104, which is
// kPrefixBeforeHeader.
constexpr std::size_t kSaltAt = 8;
constexpr std::size_t kRecipientAt = 24;
constexpr std::size_t kEphemeralAt = 56;
constexpr std::size_t kNonceAt = 88;
constexpr std::size_t kLengthAt = 100;
// RFC 8439 allows 2^32 blocks of 64 bytes under one nonce; block 0 keys Poly1305.
constexpr std::uint64_t kLongestImage = (std::uint64_t{1} << 38) - 64;

// A bad magic or an unreadable header gives kNotBackup, and a file too short for its stated header
// gives kIncomplete. Any failure after the password check gives kDamaged.
constexpr std::string_view kNotBackup = "That isn't a Quorva backup file. Backup files end in .quorva.";
constexpr std::string_view kIncomplete = "This backup file is incomplete. It may not have finished copying.";
constexpr std::string_view kDamaged = "This backup file is damaged and can't be opened. Try an older backup.";
constexpr std::string_view kWrongPassword =
    "That password doesn't open this backup. Use the backup password that was set when it was made.";
constexpr std::string_view kEncryptFailed = "Couldn't encrypt the backup.";

AppError failed(std::string_view message) {
  return AppError::failed(std::string(message));
}

// Callers read only prefix offsets or the last 16 bytes, after read_backup_header has checked that
// the file is long enough.
template <std::size_t N>
std::array<std::uint8_t, N> bytes_at(std::span<const std::uint8_t> file, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
  return out;
}

// Little-endian, the order seal_image writes the header length in: bytes 80, 0, 0, 0 give 80, and
// 0, 1, 0, 0 give 256.
std::uint32_t u32_at(std::span<const std::uint8_t> file, std::size_t at) {
  return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
         std::uint32_t{file[at + 3]} << 24;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The header JSON as the reader takes it: an object with the four members of their types, each once,
// nothing but white space after it; other members are ignored.
std::optional<Header> parse_header(std::span<const std::uint8_t> bytes) {
  const json_in::Payload payload =
      json_in::parse_payload(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const json_in::Json& root = payload.root;
  if (payload.broken || !root.is_object() || json_in::duplicate_key(root)) return std::nullopt;
  auto centre = root.find("centre");
  auto created_at = root.find("createdAt");
  auto schema = root.find("schema");
  auto size = root.find("size");
  if (centre == root.end() || created_at == root.end() || schema == root.end() || size == root.end())
    return std::nullopt;
  if (!centre->is_string() || !created_at->is_string()) return std::nullopt;
  auto schema_value = json_in::int64_of(*schema);
  if (!schema_value || !size->is_number_unsigned()) return std::nullopt;
  return Header{centre->get<std::string>(), created_at->get<std::string>(), *schema_value,
                size->get<std::uint64_t>()};
}

std::expected<Secret32, AppError> random_secret(platform::Platform& random) {
  Secret32 secret;
  if (auto filled = random.random_bytes(secret.bytes()); !filled)
    return std::unexpected(AppError::failed("Couldn't make a random key: " + filled.error()));
  return secret;
}

}  // namespace

// size goes out through raw as decimal digits, so any uint64 is written exactly and parse_header
// takes it back with is_number_unsigned. Both strings are made valid UTF-8 first.
std::string header_json(const Header& header) {
  JsonWriter out;
  out.begin_object()
      .field("centre", valid_utf8(header.centre))
      .field("createdAt", valid_utf8(header.created_at))
      .field("schema", header.schema)
      .key("size")
      .raw(std::to_string(header.size))
      .end_object();
  return out.take();
}

std::expected<Secret32, std::string> backup_kdf(const Secret32& shared, const crypto::Bytes32& ephemeral,
                                                const PublicKey& recipient) {
  // The 64-byte salt is the ephemeral key in bytes 0–31 and the recipient key in 32–63. Sealer and
  // opener pass the same two keys from the prefix, so they derive the same sealing key.
  std::array<std::uint8_t, 64> salt{};
  std::copy(ephemeral.begin(), ephemeral.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  return crypto::hkdf_sha256(shared.bytes(), salt, as_bytes(kKdfLabel));
}

std::expected<SealedBackup, AppError> seal_image(std::span<const std::uint8_t> image, const Header& header,
                                                 const KeyMaterial& key, platform::Platform& random) {
  // 2^32 blocks less block 0 leave (2^32 − 1) × 64 = 2^38 − 64 bytes, so an image of that length
  // or more is refused.
  if (image.size() >= kLongestImage) return std::unexpected(failed(kEncryptFailed));
  // The hash is of the plain image, so two exports of the same data match even though their
  // ephemeral keys and nonces differ.
  std::string hash = hex_lower(crypto::sha256(image));

  auto ephemeral_secret = random_secret(random);
  if (!ephemeral_secret) return std::unexpected(ephemeral_secret.error());
  auto ephemeral = crypto::x25519_public(*ephemeral_secret);
  if (!ephemeral) return std::unexpected(failed(kEncryptFailed));
  // A low-order recipient key gives no shared secret.
  auto shared = crypto::x25519_shared(*ephemeral_secret, key.public_key);
  // Wiped as soon as the shared secret exists; only its public half goes into the file.
  ephemeral_secret->wipe();
  if (!shared) return std::unexpected(failed(kEncryptFailed));
  auto sealing_key = backup_kdf(*shared, *ephemeral, key.public_key);
  shared->wipe();
  if (!sealing_key) return std::unexpected(failed(kEncryptFailed));
  crypto::Nonce nonce{};
  if (auto filled = random.random_bytes(nonce); !filled)
    return std::unexpected(AppError::failed("Couldn't make a random key: " + filled.error()));

  const std::string json = header_json(header);
  std::vector<std::uint8_t> contents;
  // Reserves exactly the whole file's length, so none of the appends below reallocates.
  contents.reserve(kPrefixBeforeHeader + json.size() + image.size() + kTagSize);
  append(contents, as_bytes(kMagic));
  append(contents, key.salt);
  append(contents, key.public_key);
  append(contents, *ephemeral);
  append(contents, nonce);
  // Written low byte first, as u32_at reads it.
  const auto length = static_cast<std::uint32_t>(json.size());
  for (int shift = 0; shift < 32; shift += 8)
    contents.push_back(static_cast<std::uint8_t>(length >> shift));
  append(contents, as_bytes(json));
  // Magic through header JSON is the authenticated data. The image copied after it is the text
  // sealed in place, and only the tag comes back to be appended last.
  const std::size_t aad_size = contents.size();
  append(contents, image);
  auto text = std::span(contents).subspan(aad_size);
  auto tag = crypto::aead_seal(*sealing_key, nonce, std::span(contents).first(aad_size), text);
  if (!tag) return std::unexpected(failed(kEncryptFailed));
  append(contents, *tag);
  return SealedBackup{std::move(contents), std::move(hash)};
}

// With fewer than 104 bytes the length can't be read yet, so this asks for the whole prefix.
// Otherwise it returns prefix plus header length: a header of 80 bytes gives 184.
std::size_t backup_header_end(std::span<const std::uint8_t> first) {
  if (first.size() < kPrefixBeforeHeader) return kPrefixBeforeHeader;
  return kPrefixBeforeHeader + std::size_t{u32_at(first, kLengthAt)};
}

std::expected<Header, AppError> read_backup_header(std::span<const std::uint8_t> first,
                                                   std::uint64_t file_size) {
  if (file_size < kPrefixBeforeHeader || first.size() < kPrefixBeforeHeader ||
      !std::equal(kMagic.begin(), kMagic.end(), first.begin()))
    return std::unexpected(failed(kNotBackup));
  // Held in 64 bits, so 104 + N + 16 can't overflow; a header of 80 bytes needs a file of at least
  // 200 bytes. A first span that stops before the header's end also counts as incomplete.
  const std::uint64_t header_size = u32_at(first, kLengthAt);
  if (file_size < kPrefixBeforeHeader + header_size + kTagSize) return std::unexpected(failed(kIncomplete));
  const std::size_t header_end = kPrefixBeforeHeader + static_cast<std::size_t>(header_size);
  if (first.size() < header_end) return std::unexpected(failed(kIncomplete));
  auto header = parse_header(first.subspan(kPrefixBeforeHeader, static_cast<std::size_t>(header_size)));
  // A header that fails to parse counts as not a backup, not as damage.
  if (!header) return std::unexpected(failed(kNotBackup));
  return std::move(*header);
}

// The whole file serves as both the first bytes and the length. The returned spans point into
// bytes, so that buffer must outlive the result.
std::expected<BackupFile, AppError> read_backup_file(std::span<const std::uint8_t> bytes) {
  auto header = read_backup_header(bytes, bytes.size());
  if (!header) return std::unexpected(header.error());
  const std::size_t header_end = backup_header_end(bytes);
  return BackupFile{std::move(*header),
                    bytes_at<16>(bytes, kSaltAt),
                    bytes_at<32>(bytes, kRecipientAt),
                    bytes_at<32>(bytes, kEphemeralAt),
                    bytes_at<12>(bytes, kNonceAt),
                    bytes.first(header_end),
                    bytes.subspan(header_end)};
}

std::expected<OpenedBackup, AppError> open_backup(std::span<std::uint8_t> bytes, const DeriveKeys& derive) {
  auto file = read_backup_file(bytes);
  if (!file) return std::unexpected(file.error());
  auto keys = derive(file->salt);
  if (!keys) return std::unexpected(AppError::failed(keys.error()));
  // The derived public key must match the file's recipient before anything is decrypted, so a
  // wrong password is reported against the password field and never as damage.
  if (!crypto::same_bytes(keys->public_key, file->recipient))
    return std::unexpected(AppError::invalid({Problem{"password", std::string(kWrongPassword)}}));
  auto shared = crypto::x25519_shared(keys->secret, file->ephemeral);
  keys->secret.wipe();
  if (!shared) return std::unexpected(failed(kDamaged));
  auto sealing_key = backup_kdf(*shared, file->ephemeral, file->recipient);
  shared->wipe();
  if (!sealing_key) return std::unexpected(failed(kDamaged));

  // The image starts right after the authenticated prefix. read_backup_header guaranteed that
  // sealed holds at least the 16-byte tag, so the subtraction can't wrap, and the tag is the
  // file's last 16 bytes.
  const std::size_t image_offset = file->aad.size();
  const std::size_t image_size = file->sealed.size() - kTagSize;
  if (image_size >= kLongestImage) return std::unexpected(failed(kDamaged));
  const auto tag = bytes_at<kTagSize>(bytes, image_offset + image_size);
  auto opened =
      crypto::aead_open(*sealing_key, file->nonce, file->aad, bytes.subspan(image_offset, image_size), tag);
  // Both an error from the cipher and a false result (a tag that doesn't match) count as damage.
  if (!opened || !*opened) return std::unexpected(failed(kDamaged));
  return OpenedBackup{std::move(file->header), image_offset, image_size};
}

}  // namespace quorva
