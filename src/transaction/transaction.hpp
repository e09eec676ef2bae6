// A transaction: its data frozen together with its id.
#pragma once

#include "transaction/transaction_data.hpp"
#include "util/bytes.hpp"

namespace kvolt::transaction {

// Transaction id: SHA-256 applied twice to the serialised bytes, in digest
// byte order (shown reversed as hexadecimal).
class Transaction {
 public:
  // Serialises data and computes its id. A serialisation error is an internal
  // failure: only complete transactions are frozen.
  static Transaction from_data(TransactionData data);

  const TransactionData& data() const { return data_; }
  const Hash256& txid() const { return txid_; }
  // Exactly the bytes the id was computed over.
  const util::Bytes& bytes() const { return bytes_; }
  void write(util::ByteWriter& out) const { out.write(bytes_); }

 private:
  TransactionData data_;
  util::Bytes bytes_;
  Hash256 txid_{};
};

}  // namespace kvolt::transaction
