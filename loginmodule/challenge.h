// The scriptable control Challenge: the dual interface IChallenge with the two card operations,
// IObjectSafety, which declares it safe for untrusted callers, and the interfaces of an
// embeddable windowless control. It has no properties and no events; it keeps only its extent.
#pragma once

#include <atomic>
#include <string>

#include "platform/ole_interfaces.h"

// Named only by reference in OnDraw, so a declaration is enough here.
class QPainter;

// The scriptable dual interface: its two methods follow IDispatch's in the vtable, and Invoke also
// reaches them by DISPID.
class IChallenge : public IDispatch {
 public:
  virtual HRESULT sign(BSTR pin, BSTR data, BSTR* Ret) = 0;
  virtual HRESULT getKey(BSTR* Ret) = 0;

 protected:
  // Protected and non-virtual, so nobody deletes through an IChallenge pointer; the object's
  // lifetime ends in CChallenge::Release.
  ~IChallenge() = default;
};

// final, with a private constructor and destructor, so instances are made only by CreateInstance
// and destroyed only in Release.
class CChallenge final : public IChallenge,
                         public IViewObjectEx,
                         public IOleInPlaceObjectWindowless,
                         public IOleInPlaceActiveObject,
                         public IOleControl,
                         public IOleObject,
                         public IPersistStreamInit,
                         public ISpecifyPropertyPages,
                         public IQuickActivate,
                         public IPersistStorage,
                         public IDataObject,
                         public IProvideClassInfo2,
                         public IObjectSafety {
 public:
  // The class factory's creation function: a new object answering `iid`, counted by the module.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

  // The extent a new control has, in 0.01 mm.
  static constexpr SIZEL kDefaultExtent = {2540, 1270};

  // Draws the control into `bounds`: the rectangle with the painter's pen and brush, and the
  // caption centred on the rectangle's middle point with its baseline there.
  static void OnDraw(QPainter& painter, const RECTL& bounds);

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** object) override;
  // Both change an atomic count and return the new value; Release deletes the object when the
  // count reaches 0.
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  // Always answers DISP_E_BADINDEX, since GetTypeInfoCount reports no type information.
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  // Names resolve against ChallengeInterfaceType(), the same description that Invoke searches by
  // DISPID.
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                        DISPID* ids) override;
  // Uses member, flags, params, result and argumentError; locale and exception are ignored.
  HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // IChallenge. Both answer S_OK with the card's result line, success or failure; the caller
  // owns *Ret.
  HRESULT sign(BSTR pin, BSTR data, BSTR* Ret) override;
  // Unlike sign, getKey holds a PinDialogScope and hands its prompt to the card read.
  HRESULT getKey(BSTR* Ret) override;

  // IViewObject, IViewObject2, IViewObjectEx
  HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC target,
               HDC draw, const RECTL* bounds, const RECTL* metafileBounds,
               BOOL (*keepGoing)(ULONG_PTR), ULONG_PTR keepGoingArgument) override;
  // Palettes, freezing and GetRect are not offered and answer E_NOTIMPL.
  HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                      HDC target, LOGPALETTE** colors) override;
  HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
  HRESULT Unfreeze(DWORD freeze) override;
  // One sink at a time: a new call replaces the held sink, aspects and flags, and a null sink
  // clears the sink.
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  // Forwards to the IOleObject GetExtent below, ignoring index and device.
  HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) override;
  HRESULT GetRect(DWORD aspect, RECTL* rect) override;
  HRESULT GetViewStatus(DWORD* status) override;
  // Hits use half-open bounds, so a point on the right or bottom edge is outside.
  HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                        DWORD* result) override;
  // A hit needs a true overlap; rectangles that only share an edge are outside.
  HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG closeHint,
                       DWORD* result) override;
  HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC target,
                           DVEXTENTINFO* info, SIZEL* size) override;

  // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless, IOleInPlaceActiveObject
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(BOOL enter) override;
  // Deactivation and window notices need nothing done and answer S_OK.
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
  HRESULT ReactivateAndUndo() override;
  // Leaves every message to the host with S_FALSE and a zero result.
  HRESULT OnWindowMessage(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
  HRESULT GetDropTarget(IDropTarget** target) override;
  HRESULT TranslateAccelerator(MSG* message) override;
  HRESULT OnFrameWindowActivate(BOOL activate) override;
  HRESULT OnDocWindowActivate(BOOL activate) override;
  HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frame) override;
  HRESULT EnableModeless(BOOL enable) override;

  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO* info) override;
  HRESULT OnMnemonic(MSG* message) override;
  HRESULT OnAmbientPropertyChange(DISPID id) override;
  HRESULT FreezeEvents(BOOL freeze) override;

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override;
  // The caller gets its own reference when a site is held.
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT SetHostNames(const OLECHAR* application, const OLECHAR* object) override;
  // The OLE Close ignores its save option and does nothing.
  HRESULT Close(DWORD saveOption) override;
  HRESULT SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                 const RECT* position) override;
  HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT Update() override;
  HRESULT IsUpToDate() override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT GetUserType(DWORD form, OLECHAR** name) override;
  // Takes the content aspect only, and sets the dirty flag only when the size actually changes.
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT Unadvise(DWORD connection) override;
  HRESULT EnumAdvise(IEnumSTATDATA** advises) override;
  // Gives the same status bits for every aspect.
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT SetColorScheme(LOGPALETTE* palette) override;

  // IPersist, IPersistStreamInit, IPersistStorage
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  // Reads exactly the 12 bytes that Save writes: version, cx, cy.
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  // Resets the extent to kDefaultExtent; the storage overload below is not offered.
  HRESULT InitNew() override;
  HRESULT InitNew(IStorage* storage) override;
  HRESULT Load(IStorage* storage) override;
  HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT SaveCompleted(IStorage* storage) override;
  HRESULT HandsOffStorage() override;

  // ISpecifyPropertyPages, IQuickActivate
  HRESULT GetPages(CAUUID* pages) override;
  // Not offered; SetContentExtent and GetContentExtent share SetExtent and GetExtent.
  HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override;
  HRESULT SetContentExtent(SIZEL* size) override;
  HRESULT GetContentExtent(SIZEL* size) override;

  // IDataObject
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
  HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  HRESULT DUnadvise(DWORD connection) override;
  HRESULT EnumDAdvise(IEnumSTATDATA** advises) override;

  // IProvideClassInfo, IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** info) override;
  // Never names an outgoing interface: it gives GUID_NULL with E_FAIL or E_INVALIDARG.
  HRESULT GetGUID(DWORD kind, GUID* guid) override;

  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  // Rejects a mask with any bit other than INTERFACESAFE_FOR_UNTRUSTED_CALLER.
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
  // A copy would duplicate the reference count and the owned site and sink pointers.
  CChallenge(const CChallenge&) = delete;
  CChallenge& operator=(const CChallenge&) = delete;

 private:
  CChallenge();
  ~CChallenge();

  // Reads the pin and data arguments as text and passes them to sign.
  HRESULT InvokeSign(const DISPPARAMS& params, VARIANT* result, UINT* argumentError);

  // Starts at 0; the AddRef in CreateInstance makes the first reference.
  std::atomic<ULONG> references_{0};
  // The safety bits the host enabled, all clear until SetInterfaceSafetyOptions sets them;
  // GetInterfaceSafetyOptions reports them.
  DWORD m_dwCurrentSafety = 0;
  SIZEL m_sizeExtent = kDefaultExtent;  // persisted as "_cx" and "_cy"
  // Set by SetExtent on a change and cleared by Load, InitNew and a Save with clearDirty; IsDirty
  // reads it.
  bool m_bRequiresSave = false;
  // The last position given to SetObjectRects.
  RECT m_rcPos = {0, 0, 0, 0};
  // An owned reference, taken in SetClientSite and released when replaced and in the destructor.
  IOleClientSite* m_spClientSite = nullptr;
  // Owned the same way, through SetAdvise.
  IAdviseSink* m_spAdviseSink = nullptr;
  // Kept from SetAdvise for GetAdvise to report.
  DWORD m_dwAdviseAspects = 0;
  DWORD m_dwAdviseFlags = 0;
};
