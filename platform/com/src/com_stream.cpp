/*
 * An IStream over a growable byte buffer with a single position shared by reading, writing and
 * seeking. CreateMemoryStream returns it with one reference already held for the caller. Reads
 * stop at the end of the data, and writes past the end grow the buffer. Copying, region locks,
 * Stat and Clone answer E_NOTIMPL, while Commit and Revert do nothing.
 */
#include "platform/com_stream.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

// The stream interface ids QueryInterface accepts besides IID_IUnknown.
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

class MemoryStream final : public IStream {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  HRESULT Read(void* data, ULONG size, ULONG* done) override {
    // Seek and SetSize can leave the position past the end. Nothing is then available, and the
    // read returns 0 bytes.
    const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const ULONG count = static_cast<ULONG>(std::min<size_t>(size, available));
    if (count != 0) {
      std::memcpy(data, bytes_.data() + position_, count);
    }
    position_ += count;
    if (done != nullptr) {
      *done = count;
    }
    // Short reads answer S_FALSE. Asking for 10 bytes with 4 left copies 4 and returns S_FALSE.
    return count == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* done) override {
    // Writing beyond the end grows the buffer, and the gap is zero-filled by resize. With 5 bytes
    // stored and the position at 8, writing 2 bytes makes the buffer 10 bytes long, with bytes 5
    // to 7 zero.
    if (position_ + size > bytes_.size()) {
      bytes_.resize(position_ + size);
    }
    if (size != 0) {
      std::memcpy(bytes_.data() + position_, data, size);
    }
    position_ += size;
    if (done != nullptr) {
      *done = size;
    }
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<int64_t>(position_);
    } else if (origin == STREAM_SEEK_END) {
      base = static_cast<int64_t>(bytes_.size());
    } else if (origin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    // Only a resulting position below zero is refused. Seeking past the end is allowed. With 10
    // bytes, STREAM_SEEK_END and a move of -4 leave the position at 6.
    if (move.QuadPart < -base) {
      return STG_E_INVALIDFUNCTION;
    }
    position_ = static_cast<size_t>(base + move.QuadPart);
    if (position != nullptr) {
      position->QuadPart = position_;
    }
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    // The position is not moved, so shrinking can leave it past the end.
    bytes_.resize(static_cast<size_t>(size.QuadPart));
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~MemoryStream() = default;

  // Starts at 1 for the reference CreateMemoryStream hands out, which adds no reference of its
  // own.
  std::atomic<ULONG> references_{1};
  std::vector<unsigned char> bytes_;
  size_t position_ = 0;
};

}  // namespace

namespace platform {

HRESULT CreateMemoryStream(IStream** stream) {
  if (stream == nullptr) {
    return E_POINTER;
  }
  *stream = new (std::nothrow) MemoryStream;
  return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
