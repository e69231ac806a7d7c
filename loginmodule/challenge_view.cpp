// Challenge's drawing: a windowless control that paints with the host's QPainter.
#include <QPainter>
#include <QString>

#include "loginmodule/challenge.h"

namespace {

// Defined here rather than taken from a header; it is the only view status bit reported.
constexpr DWORD VIEWSTATUS_OPAQUE = 1;

// Half-open: left and top are inside, right and bottom are not, so with bounds 0..10, x = 9 hits
// and x = 10 misses.
bool Inside(const RECT& bounds, LONG x, LONG y) {
  return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
}

}  // namespace

void CChallenge::OnDraw(QPainter& painter, const RECTL& bounds) {
  // A one-unit pen outlines left..right-1 and top..bottom-1, as the rectangle call of the
  // device context does; Qt's outline would reach right and bottom.
  painter.drawRect(QRect(bounds.left, bounds.top, bounds.right - bounds.left - 1,
                         bounds.bottom - bounds.top - 1));
  const QString caption = QStringLiteral("ATL 3.0 : Challenge");
  // Integer midpoints: bounds 0..101 give x = 50.
  const int x = (bounds.left + bounds.right) / 2;
  const int y = (bounds.top + bounds.bottom) / 2;
  // Centred horizontally on x, with the baseline on y.
  painter.drawText(QPoint(x - painter.fontMetrics().horizontalAdvance(caption) / 2, y), caption);
}

// draw is taken as a QPainter pointer, not a device context, so a caller must pass its painter
// there; target, metafile bounds and the continue callback are ignored.
HRESULT CChallenge::Draw(DWORD aspect, LONG /*index*/, void* /*aspectInfo*/,
                         DVTARGETDEVICE* /*device*/, HDC /*target*/, HDC draw, const RECTL* bounds,
                         const RECTL* /*metafileBounds*/, BOOL (* /*keepGoing*/)(ULONG_PTR),
                         ULONG_PTR /*keepGoingArgument*/) {
  if (aspect != DVASPECT_CONTENT) {
    return DV_E_DVASPECT;
  }
  if (draw == nullptr || bounds == nullptr) {
    return E_INVALIDARG;
  }
  auto& painter = *static_cast<QPainter*>(draw);
  // save and restore keep any painter state that OnDraw changes out of the caller's later drawing.
  painter.save();
  OnDraw(painter, *bounds);
  painter.restore();
  return S_OK;
}

HRESULT CChallenge::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) {
  return E_NOTIMPL;
}

HRESULT CChallenge::Freeze(DWORD, LONG, void*, DWORD*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::Unfreeze(DWORD) {
  return E_NOTIMPL;
}

// The new sink gets its reference before the old one is released, as in SetClientSite, so setting
// the same sink again keeps it alive.
HRESULT CChallenge::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  if (sink != nullptr) {
    sink->AddRef();
  }
  if (m_spAdviseSink != nullptr) {
    m_spAdviseSink->Release();
  }
  m_spAdviseSink = sink;
  m_dwAdviseAspects = aspects;
  m_dwAdviseFlags = flags;
  return S_OK;
}

// Each out parameter is optional; the caller owns the sink reference it gets.
HRESULT CChallenge::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects != nullptr) {
    *aspects = m_dwAdviseAspects;
  }
  if (flags != nullptr) {
    *flags = m_dwAdviseFlags;
  }
  if (sink != nullptr) {
    *sink = m_spAdviseSink;
    if (m_spAdviseSink != nullptr) {
      m_spAdviseSink->AddRef();
    }
  }
  return S_OK;
}

// Forwards to the IOleObject GetExtent, which answers only DVASPECT_CONTENT.
HRESULT CChallenge::GetExtent(DWORD aspect, LONG /*index*/, DVTARGETDEVICE* /*device*/,
                              SIZEL* size) {
  return GetExtent(aspect, size);
}

HRESULT CChallenge::GetRect(DWORD, RECTL*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::GetViewStatus(DWORD* status) {
  if (status == nullptr) {
    return E_POINTER;
  }
  *status = VIEWSTATUS_OPAQUE;  // the rectangle covers the whole bounds
  return S_OK;
}

// location is tested against bounds with Inside; closeHint is ignored, so near misses count as
// outside.
HRESULT CChallenge::QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location,
                                  LONG /*closeHint*/, DWORD* result) {
  if (aspect != DVASPECT_CONTENT) {
    return DV_E_DVASPECT;
  }
  if (bounds == nullptr || result == nullptr) {
    return E_POINTER;
  }
  *result = Inside(*bounds, location.x, location.y) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT CChallenge::QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location,
                                 LONG /*closeHint*/, DWORD* result) {
  if (aspect != DVASPECT_CONTENT) {
    return DV_E_DVASPECT;
  }
  if (bounds == nullptr || location == nullptr || result == nullptr) {
    return E_POINTER;
  }
  // The comparisons are strict: with bounds right = 10 and location left = 10 the rectangles only
  // touch, and the result is HITRESULT_OUTSIDE.
  const bool overlaps = location->left < bounds->right && bounds->left < location->right &&
                        location->top < bounds->bottom && bounds->top < location->bottom;
  *result = overlaps ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// Not offered; the extent comes only from GetExtent.
HRESULT CChallenge::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, SIZEL*) {
  return E_NOTIMPL;
}
