// The interfaces of an embeddable control, in their table order, for a windowless control on
// this platform: a device context (HDC) is the QPainter* that the host paints with, and there
// are no windows (HWND stays null). Types that only pass through are opaque.
#pragma once

#include "platform/com_interfaces.h"
#include "platform/com_stream.h"

using HDC = void*;  // a QPainter* on this platform
using HWND = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ULONG_PTR = uintptr_t;

// A rectangle by its four edges. RECTL is the same type, so the bounds that Draw and GetRect take
// and the rectangles given to SetObjectRects and QueryHitRect share one layout.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using RECTL = RECT;
// Passed by value to QueryHitPoint as the location to test.
struct POINT {
  LONG x;
  LONG y;
};
// An extent with width cx and height cy. SetExtent, GetExtent, GetContentExtent and
// GetNaturalExtent all read or fill it through a pointer.
struct SIZEL {
  LONG cx;
  LONG cy;
};
// A counted array: cElems GUIDs starting at pElems. GetPages fills it.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

// Declared but never defined. These structures only pass through as pointers, so nothing that
// includes this header can read or copy their fields.
struct MSG;
struct CONTROLINFO;
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct FORMATETC;
struct STGMEDIUM;
struct QACONTAINER;
struct QACONTROL;
struct DVEXTENTINFO;
// Interfaces that appear only as pointer parameters. They stay incomplete here, so no calls can be
// made on them through this header.
class IDropTarget;
class IEnumFORMATETC;
class IEnumOLEVERB;
class IEnumSTATDATA;
class IMoniker;
class IOleInPlaceUIWindow;
class IStorage;
// Declared ahead of its definition below because IOleObject's InitFromData and GetClipboardData
// already name it.
class IDataObject;

// Sites and sinks that a control keeps for its host but calls nothing of beyond IUnknown.
class IOleClientSite : public IUnknown {
 protected:
  // The destructor is protected on every interface, so an interface pointer cannot be deleted
  // directly. Objects end through Release.
  ~IOleClientSite() = default;
};
class IAdviseSink : public IUnknown {
 protected:
  ~IAdviseSink() = default;
};

// Values used with the calls below. The aspect goes to the view and extent methods, the GUIDKIND
// to GetGUID, and the HITRESULT values to QueryHitPoint and QueryHitRect. The two HRESULTs are
// built from their raw 32-bit codes by MakeHresult.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_HIT = 3;
constexpr HRESULT DV_E_DVASPECT = MakeHresult(0x8004006B);
constexpr HRESULT OLE_E_NOCONNECTION = MakeHresult(0x80040004);

// Root of both in-place interfaces below, so a pointer to either converts to it. The virtual
// methods of each interface are laid out in declaration order after those of its base. Reordering,
// inserting or removing a method therefore shifts every later slot, and hosts calling through the
// table would reach the wrong method.
class IOleWindow : public IUnknown {
 public:
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

 protected:
  ~IOleWindow() = default;
};

// Position and clip both come as rectangles in the host's coordinates. In-place deactivation and
// UI deactivation are separate calls.
class IOleInPlaceObject : public IOleWindow {
 public:
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

// The windowless extension. Messages arrive as a message number with its two parameters, and the
// handler's answer goes to *result instead of a return value.
class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
 public:
  virtual HRESULT OnWindowMessage(UINT message, WPARAM w, LPARAM l, LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;

 protected:
  ~IOleInPlaceObjectWindowless() = default;
};

// Calls a host makes on the currently active object: accelerator translation, frame and document
// activation changes, border resizing and modal state.
class IOleInPlaceActiveObject : public IOleWindow {
 public:
  virtual HRESULT TranslateAccelerator(MSG* message) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};

// OnAmbientPropertyChange names the changed ambient property by its DISPID. FreezeEvents takes a
// BOOL to stop or resume event firing.
class IOleControl : public IUnknown {
 public:
  virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT OnMnemonic(MSG* message) = 0;
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;

 protected:
  ~IOleControl() = default;
};

// The main embedding interface: client site, host names, verbs, extents, advise connections and
// misc status. SetExtent and GetExtent take an aspect such as DVASPECT_CONTENT and a SIZEL.
class IOleObject : public IUnknown {
 public:
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(const OLECHAR* application, const OLECHAR* object) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                         const RECT* position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT GetUserType(DWORD form, OLECHAR** name) = 0;
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advises) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;

 protected:
  ~IOleObject() = default;
};

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

// Persistence to an IStream such as the memory stream of com_stream.h. Save's clearDirty tells the
// object whether to reset what IsDirty reports.
class IPersistStreamInit : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

// A class deriving from both IPersistStreamInit and IPersistStorage can give one IsDirty override,
// and that one function fills the slot in both tables.
class IPersistStorage : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;

 protected:
  ~IPersistStorage() = default;
};

// GetPages fills a CAUUID with the ids of the property pages.
class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// QuickActivate takes the container's QACONTAINER and fills a QACONTROL in one call. The content
// extent is set and read as a SIZEL.
class IQuickActivate : public IUnknown {
 public:
  virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT SetContentExtent(SIZEL* size) = 0;
  virtual HRESULT GetContentExtent(SIZEL* size) = 0;

 protected:
  ~IQuickActivate() = default;
};

// Data transfer by FORMATETC and STGMEDIUM, which stay opaque here, with advise connections
// numbered by a DWORD.
class IDataObject : public IUnknown {
 public:
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

 protected:
  ~IDataObject() = default;
};

class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

// GetGUID adds lookup of one GUID by kind, such as GUIDKIND_DEFAULT_SOURCE_DISP_IID, to the
// ITypeInfo that IProvideClassInfo hands out.
class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

// Draw paints the aspect into bounds on the draw HDC. keepGoing is a plain function pointer that
// is handed keepGoingArgument whenever it is called.
class IViewObject : public IUnknown {
 public:
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                       HDC target, HDC draw, const RECTL* bounds, const RECTL* metafileBounds,
                       BOOL (*keepGoing)(ULONG_PTR), ULONG_PTR keepGoingArgument) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                              HDC target, LOGPALETTE** colors) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;

 protected:
  ~IViewObject() = default;
};

// Adds the extent of an aspect as a SIZEL.
class IViewObject2 : public IViewObject {
 public:
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;

 protected:
  ~IViewObject2() = default;
};

// Hit testing writes a HITRESULT value such as HITRESULT_OUTSIDE or HITRESULT_HIT to *result.
// closeHint is passed through as a LONG.
class IViewObjectEx : public IViewObject2 {
 public:
  virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  virtual HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                                DWORD* result) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location,
                               LONG closeHint, DWORD* result) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC target,
                                   DVEXTENTINFO* info, SIZEL* size) = 0;

 protected:
  ~IViewObjectEx() = default;
};

// One IID per interface declared above. QueryInterface implementations compare the requested id
// against these to choose which base pointer to return, as ClassFactory and MemoryStream do with
// theirs.
extern const IID IID_IViewObjectEx;
extern const IID IID_IViewObject2;
extern const IID IID_IViewObject;
extern const IID IID_IOleInPlaceObjectWindowless;
extern const IID IID_IOleInPlaceObject;
extern const IID IID_IOleWindow;
extern const IID IID_IOleInPlaceActiveObject;
extern const IID IID_IOleControl;
extern const IID IID_IOleObject;
extern const IID IID_IPersistStreamInit;
extern const IID IID_IPersist;
extern const IID IID_ISpecifyPropertyPages;
extern const IID IID_IQuickActivate;
extern const IID IID_IPersistStorage;
extern const IID IID_IDataObject;
extern const IID IID_IProvideClassInfo;
extern const IID IID_IProvideClassInfo2;
