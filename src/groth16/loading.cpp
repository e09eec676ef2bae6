/*
 * Parses the spend and output parameter files through hashing readers, so one pass over each
 * yields both the parsed values and the digest. Each reader must go through parse, finish_reading
 * and check_digest in that order, and the verifying keys are prepared only once both digests have
 * matched.
 */
#include "groth16/loading.hpp"

#include "groth16/hashing_reader.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

namespace {

// Only IoError is reworded to name the file; any other exception passes through unchanged.
ProvingParameters parse(Reader& r, const char* which) {
  try {
    return read_proving_parameters(r, false);
  } catch (const IoError& e) {
    internal_failure(std::string("couldn't deserialize Quorvel ") + which + " parameters file: " + e.what());
  }
}

void finish_reading(Reader& r, const char* which) {
  try {
    // Parsing can stop before the end of the file, and bytes left unread would be missing from the
    // digest.
    read_to_end(r);
  } catch (const IoError& e) {
    internal_failure(std::string("couldn't finish reading Quorvel ") + which + " parameter file: " + e.what());
  }
}

void check_digest(HashingReader& r, const std::string& expected, const char* which) {
  if (r.finish() != expected) {
    internal_failure(std::string("Quorvel ") + which +
                     " parameter file is not correct, please clean your `~/.kvolt-params/` and re-run "
                     "`fetch-params`.");
  }
}

}  // namespace

SendParameters load_proving_parameters(const std::string& spend_path, const std::string& spend_digest,
                                    const std::string& output_path, const std::string& output_digest) {
  auto spend_file = FileReader::open(spend_path);
  if (!spend_file) internal_failure("couldn't load Quorvel spend parameters file");
  auto output_file = FileReader::open(output_path);
  if (!output_file) internal_failure("couldn't load Quorvel output parameters file");

  HashingReader spend_reader(*spend_file);
  HashingReader output_reader(*output_file);

  SendParameters params;
  params.spend_params = parse(spend_reader, "spend");
  params.output_params = parse(output_reader, "output");

  finish_reading(spend_reader, "spend");
  finish_reading(output_reader, "output");

  // Spend goes first, so when both digests are wrong the failure names the spend file.
  check_digest(spend_reader, spend_digest, "spend");
  check_digest(output_reader, output_digest, "output");

  params.spend_vk = prepare_key(params.spend_params.vk);
  params.output_vk = prepare_key(params.output_params.vk);
  return params;
}

}  // namespace kvolt::groth16
