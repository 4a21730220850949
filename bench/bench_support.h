// What every benchmark here needs: a clock, the process's peak memory, shell commands run
// beside the engine, random files, and this machine's single-core SHA-256 speed.
// Not thread-safe (writeRandomFile reuses one buffer); benchmarks run on one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMB = 1000 * 1000;

double secondsSince(Clock::time_point start);

// Peak resident memory of this process so far, in MB (2^20 bytes).
double peakResidentMB();

// Runs the command with /bin/sh and exits the benchmark if it fails.
void runShell(const std::string& command);

// A file of pseudo-random bytes (xorshift from state, which moves on), written 4 MiB at a time.
void writeRandomFile(const std::string& path, std::size_t size, std::uint64_t& state);

// OpenSSL's SHA-256 over an in-memory buffer for two seconds, in MB/s.
double sha256MBPerSecond();

}  // namespace tavrin::bench
