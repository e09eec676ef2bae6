// The wallet data database: its six tables, created in this order.
//
// Invariants the store keeps: account numbers are 0..n-1 without gaps;
// `blocks` grows by one row per scanned block above the checkpoint, heights
// without gaps; a witness row exists for block h only if `blocks` has row h;
// a received note is unspent exactly when `spent` is NULL. Every table refers
// only to rows written before it (foreign keys are enforced on every
// connection).
#pragma once

#include <array>

namespace kvolt::store {

inline constexpr std::array<const char*, 6> kCreateTableStatements = {
    "CREATE TABLE IF NOT EXISTS accounts ( account INTEGER PRIMARY KEY, extfvk TEXT NOT NULL, "
    "address TEXT NOT NULL )",
    "CREATE TABLE IF NOT EXISTS blocks ( height INTEGER PRIMARY KEY, time INTEGER NOT NULL, "
    "quorvel_tree BLOB NOT NULL )",
    "CREATE TABLE IF NOT EXISTS transactions ( id_tx INTEGER PRIMARY KEY, txid BLOB NOT NULL UNIQUE, "
    "created TEXT, block INTEGER, tx_index INTEGER, expiry_height INTEGER, raw BLOB, "
    "FOREIGN KEY (block) REFERENCES blocks(height) )",
    "CREATE TABLE IF NOT EXISTS received_notes ( id_note INTEGER PRIMARY KEY, tx INTEGER NOT NULL, "
    "output_index INTEGER NOT NULL, account INTEGER NOT NULL, diversifier BLOB NOT NULL, "
    "value INTEGER NOT NULL, rcm BLOB NOT NULL, nf BLOB NOT NULL UNIQUE, is_change BOOLEAN NOT NULL, "
    "memo BLOB, spent INTEGER, FOREIGN KEY (tx) REFERENCES transactions(id_tx), "
    "FOREIGN KEY (account) REFERENCES accounts(account), "
    "FOREIGN KEY (spent) REFERENCES transactions(id_tx), CONSTRAINT tx_output UNIQUE (tx, output_index) )",
    "CREATE TABLE IF NOT EXISTS quorvel_witnesses ( id_witness INTEGER PRIMARY KEY, "
    "note INTEGER NOT NULL, block INTEGER NOT NULL, witness BLOB NOT NULL, "
    "FOREIGN KEY (note) REFERENCES received_notes(id_note), FOREIGN KEY (block) REFERENCES blocks(height), "
    "CONSTRAINT witness_height UNIQUE (note, block) )",
    "CREATE TABLE IF NOT EXISTS sent_notes ( id_note INTEGER PRIMARY KEY, tx INTEGER NOT NULL, "
    "output_index INTEGER NOT NULL, from_account INTEGER NOT NULL, address TEXT NOT NULL, "
    "value INTEGER NOT NULL, memo BLOB, FOREIGN KEY (tx) REFERENCES transactions(id_tx), "
    "FOREIGN KEY (from_account) REFERENCES accounts(account), CONSTRAINT tx_output UNIQUE (tx, output_index) )",
};

}  // namespace kvolt::store
