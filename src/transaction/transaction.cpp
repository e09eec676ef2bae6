/*
 * Builds a Transaction by serialising the data first, then hashing those same bytes into its id.
 */
#include "transaction/transaction.hpp"

#include "primitives/sha256.hpp"
#include "transaction/serialize.hpp"

namespace kvolt::transaction {

Transaction Transaction::from_data(TransactionData data) {
  util::ByteWriter out;
  try {
    // Qualified, because the plain name would find the member Transaction::write, which takes only
    // the writer.
    transaction::write(data, out);
  } catch (const WalletError& e) {
    internal_failure(std::string("cannot freeze an incomplete transaction: ") + e.what());
  }
  Transaction tx;
  tx.data_ = std::move(data);
  tx.bytes_ = out.take();
  tx.txid_ = primitives::double_sha256(tx.bytes_);
  return tx;
}

}  // namespace kvolt::transaction
