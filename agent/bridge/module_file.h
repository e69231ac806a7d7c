// A module file's bytes, read once into the buffer they are checked and copied from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Module files are public code, so these bytes are not wiped; they are also the largest buffer
// the agent holds, so they are neither zero-filled nor copied. The buffer is kept from one read
// to the next: a fresh one of a module's size costs the kernel's page clearing on every InitDLL
// and an unmapping just as the caller's next request comes in.
struct ModuleFileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;      // the module's bytes
  size_t capacity = 0;  // what `data` holds room for
};

// Reads the whole file into `bytes`, reusing its buffer when it is large enough and allocating
// one of the file's size otherwise; false (and a size of 0) when it cannot be read, is empty, is
// larger than INT32_MAX bytes or changes size while it is read.
bool ReadModuleFile(const std::string& path, ModuleFileBytes& bytes);
