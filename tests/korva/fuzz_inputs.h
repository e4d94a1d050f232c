/* The bodies of the fuzz targets of the file readers, shared by the
 * libFuzzer programs (tests/fuzz/) and the plain test that replays their
 * saved inputs (fuzz_replay_test.cpp).
 *
 * Each body writes its input to a file of the process's scratch folder and
 * reads it into a task made fresh for the input, in an environment whose
 * four streams go to a sink and whose host allocator refuses to hold more
 * than FUZZ_MEMCAP bytes (so that a damaged count meets an allocation
 * failure, not the machine's memory).  It answers "" when the reader kept
 * its rules, else a description of the fault:
 *   - after a successful read the task's storage is valid and, for MPS and
 *     LP, the write-back property holds (writeback.h); a binary task file
 *     written back and read again gives every stored value exactly (its
 *     values are held to the drop tolerances of a new task, since the
 *     file's parameters come after its data);
 *   - after a failed read the task is as the reader's failure rule leaves
 *     it: empty for MPS and the binary task file, valid for LP (which keeps
 *     what it stored before the failure), its problem untouched and every
 *     parameter within its bounds for a parameter file;
 *   - every block the read took from the environment's manager is given
 *     back once the task is deleted. */
#ifndef KORVA_TESTS_KORVA_FUZZ_INPUTS_H
#define KORVA_TESTS_KORVA_FUZZ_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzinput {

/* Inputs above this size are skipped: they find nothing a smaller one does
 * not. */
constexpr size_t FUZZ_MAXINPUT = size_t(1) << 20;
/* Bytes the host allocator of the targets' environment holds at most. */
constexpr size_t FUZZ_MEMCAP = size_t(64) << 20;

/* MPS through KRV_readdata on a ".mps" name, in each of the three layouts. */
std::string mps(const uint8_t *data, size_t size);
/* LP through KRV_readdata on a ".lp" name. */
std::string lp(const uint8_t *data, size_t size);
/* The uncompressed record stream of a binary task file: gzip-compressed
 * first, then read through KRV_readdata on a ".kbt" name. */
std::string kbt(const uint8_t *data, size_t size);
/* Raw bytes of a ".kbt" file: the gzip layer's input. */
std::string gzip(const uint8_t *data, size_t size);
/* A parameter file through KRV_readparamfile. */
std::string param(const uint8_t *data, size_t size);

typedef std::string (*Target)(const uint8_t *data, size_t size);
/* The body of the target named name ("mps", "lp", "kbt", "gzip", "param"),
 * or NULL. */
Target target(const std::string &name);

}  // namespace fuzzinput

#endif
