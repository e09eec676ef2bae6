// The signature hash: the 32-byte digest of a transaction that every spend
// authorisation signature and the binding signature sign. It commits to every
// field except the signatures and is bound to one consensus branch through its
// personalisation "KvoltSigHash" || branch id (4 bytes little-endian).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "transaction/transaction_data.hpp"

namespace kvolt::transaction {

// Consensus branch of the Quorvel generation.
inline constexpr std::uint32_t kQuorvelBranchId = 0x76B809BB;

inline constexpr std::uint32_t kSigHashAll = 1;
inline constexpr std::uint32_t kSigHashNone = 2;
inline constexpr std::uint32_t kSigHashSingle = 3;
inline constexpr std::uint32_t kSigHashAnyoneCanPay = 0x80;

// The transparent input being signed, if any.
struct TransparentInput {
  std::size_t index = 0;
  util::Bytes script_code;
  std::int64_t amount = 0;
};

// Requires a grouped transaction of a known format (internal failure
// otherwise), and, when given, an input index below the number of inputs.
std::array<std::uint8_t, 32> signature_hash(const TransactionData& tx, std::uint32_t consensus_branch_id,
                                            std::uint32_t hash_type,
                                            const std::optional<TransparentInput>& input = std::nullopt);

}  // namespace kvolt::transaction
