// A module file's bytes, read once into the buffer they are checked and copied from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Module files are public code, so these bytes are not wiped; they are also the largest buffer
// the agent holds, so they are neither zero-filled nor copied.
struct ModuleFileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// Reads the whole file with one allocation of its size; false (and no bytes) when it cannot be
// read, is empty, is larger than INT32_MAX bytes or changes size while it is read.
bool ReadModuleFile(const std::string& path, ModuleFileBytes& bytes);
