// In-memory transaction data of the grouped transaction formats.
//
// Known formats, selected by (version, version_group_id) when `grouped` is set:
//   (3, 0x03C48270) — the earlier grouped format, no shielded spends/outputs;
//   (4, 0x892F2085) — the Quorvel format, the only one the builder creates.
// Points are Jubjub points (32-byte encodings on the wire), Fr values 32 bytes
// little-endian, all integers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "jubjub/redjubjub.hpp"
#include "util/bytes.hpp"

namespace kvolt::transaction {

using fields::Fr;
using jubjub::EdwardsPoint;
using jubjub::redjubjub::Signature;

inline constexpr std::uint32_t kV3VersionGroupId = 0x03C48270;
inline constexpr std::uint32_t kQuorvelVersionGroupId = 0x892F2085;
inline constexpr std::uint32_t kQuorvelTxVersion = 4;
inline constexpr std::uint32_t kV3TxVersion = 3;

inline constexpr std::size_t kGrothProofSize = 192;
inline constexpr std::size_t kLegacyProofSize = 296;
inline constexpr std::size_t kEncCiphertextSize = 580;
inline constexpr std::size_t kOutCiphertextSize = 80;
inline constexpr std::size_t kJoinSplitCiphertextSize = 601;

using GrothProof = std::array<std::uint8_t, kGrothProofSize>;
using Hash256 = std::array<std::uint8_t, 32>;

struct OutPoint {
  Hash256 hash{};
  std::uint32_t n = 0;
  bool operator==(const OutPoint&) const = default;
};

struct TxIn {
  OutPoint prevout;
  util::Bytes script_sig;
  std::uint32_t sequence = 0xFFFFFFFF;
  bool operator==(const TxIn&) const = default;
};

struct TxOut {
  std::int64_t value = 0;
  util::Bytes script_pubkey;
  bool operator==(const TxOut&) const = default;
};

struct SpendDescription {
  EdwardsPoint cv;
  Fr anchor;
  Hash256 nullifier{};
  EdwardsPoint rk;
  GrothProof zkproof{};
  std::optional<Signature> spend_auth_sig;  // absent until signed
  bool operator==(const SpendDescription&) const = default;
};

struct OutputDescription {
  EdwardsPoint cv;
  Fr cmu;
  EdwardsPoint ephemeral_key;
  std::array<std::uint8_t, kEncCiphertextSize> enc_ciphertext{};
  std::array<std::uint8_t, kOutCiphertextSize> out_ciphertext{};
  GrothProof zkproof{};
  bool operator==(const OutputDescription&) const = default;
};

// A description of the older shielded generation. Its proof is 192 bytes in the
// Quorvel format and 296 bytes before it.
struct JoinSplitDescription {
  std::uint64_t public_value_in = 0;
  std::uint64_t public_value_out = 0;
  Hash256 anchor{};
  std::array<Hash256, 2> nullifiers{};
  std::array<Hash256, 2> commitments{};
  Hash256 ephemeral_key{};
  Hash256 random_seed{};
  std::array<Hash256, 2> macs{};
  util::Bytes proof;
  std::array<std::array<std::uint8_t, kJoinSplitCiphertextSize>, 2> ciphertexts{};
  bool operator==(const JoinSplitDescription&) const = default;
};

struct TransactionData {
  bool grouped = true;
  std::uint32_t version = kQuorvelTxVersion;  // 31 bits
  std::uint32_t version_group_id = kQuorvelVersionGroupId;
  std::vector<TxIn> vin;
  std::vector<TxOut> vout;
  std::uint32_t lock_time = 0;
  std::uint32_t expiry_height = 0;
  std::int64_t value_balance = 0;
  std::vector<SpendDescription> shielded_spends;
  std::vector<OutputDescription> shielded_outputs;
  std::vector<JoinSplitDescription> joinsplits;
  std::optional<Hash256> joinsplit_pubkey;
  std::optional<std::array<std::uint8_t, 64>> joinsplit_sig;
  std::optional<Signature> binding_sig;

  // The 4-byte header: version with bit 31 set when grouped.
  std::uint32_t header() const { return version | (grouped ? 0x80000000u : 0u); }
  bool is_v3_format() const {
    return grouped && version == kV3TxVersion && version_group_id == kV3VersionGroupId;
  }
  bool is_quorvel_format() const {
    return grouped && version == kQuorvelTxVersion && version_group_id == kQuorvelVersionGroupId;
  }
  // Proof size of joinsplit descriptions in this format.
  std::size_t joinsplit_proof_size() const {
    return is_quorvel_format() ? kGrothProofSize : kLegacyProofSize;
  }

  bool operator==(const TransactionData&) const = default;
};

}  // namespace kvolt::transaction
