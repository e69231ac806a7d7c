// IStream, and a stream in memory for hosts that save and load objects.
#pragma once

#include "platform/com_types.h"

using BOOL = int;
using LONG = int32_t;

union LARGE_INTEGER {
  int64_t QuadPart;
};
union ULARGE_INTEGER {
  uint64_t QuadPart;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001);

struct STATSTG;

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* data, ULONG size, ULONG* done) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* done) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* status, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

namespace platform {

// A new, empty stream in memory, with one reference for the caller. Read, Write, Seek and
// SetSize work; reading past the end reads fewer bytes and answers S_FALSE.
HRESULT CreateMemoryStream(IStream** stream);

}  // namespace platform
