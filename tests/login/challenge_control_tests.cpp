// Challenge as a control host embeds it: made through the module's class factory (no registry
// needed), asked for each interface, drawn into a QImage, and saved and loaded through a stream.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "com_server_fixture.h"
#include "loginmodule/quillomat_ids.h"
#include "platform/ole_interfaces.h"

namespace com_test {
namespace {

// Each test starts with one fresh Challenge made straight through the module's class factory and
// held as its IUnknown. Nothing is registered first, so only DllGetClassObject is needed.
class ChallengeControl : public ComServerTest {
 protected:
  void SetUp() override {
    ComServerTest::SetUp();
    Ref<IClassFactory> factory;
    ASSERT_EQ(GetClassObject(CLSID_Challenge, IID_IClassFactory, factory.out()), S_OK);
    // A null outer unknown means no aggregation; asking for IID_IUnknown gives the identity
    // pointer that every other interface is compared against.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, control_.out()), S_OK);
  }
  void TearDown() override {
    // The control is released before the base TearDown frees the module, so its Release still has
    // loaded code to run.
    control_.Reset();
    ComServerTest::TearDown();
  }

  // out() releases whatever the Ref held first, so one Ref can be asked again.
  template <typename T>
  HRESULT Ask(REFIID iid, Ref<T>& out) {
    return control_->QueryInterface(iid, out.out());
  }

  Ref<IUnknown> control_;
};

// For every listed interface, asking it for IUnknown must give back control_ itself, and object
// safety must report only the untrusted-caller option as supported with nothing enabled yet.
TEST_F(ChallengeControl, AnswersEachInterfaceWithOneIdentityAndTheSafetyOption) {
  const IID* answered[] = {&IID_IChallenge,
                           &IID_IDispatch,
                           &IID_IViewObjectEx,
                           &IID_IViewObject2,
                           &IID_IViewObject,
                           &IID_IOleInPlaceObjectWindowless,
                           &IID_IOleInPlaceObject,
                           &IID_IOleWindow,
                           &IID_IOleInPlaceActiveObject,
                           &IID_IOleControl,
                           &IID_IOleObject,
                           &IID_IPersistStreamInit,
                           &IID_IPersist,
                           &IID_ISpecifyPropertyPages,
                           &IID_IQuickActivate,
                           &IID_IPersistStorage,
                           &IID_IDataObject,
                           &IID_IProvideClassInfo,
                           &IID_IProvideClassInfo2,
                           &IID_IObjectSafety};
  Ref<IObjectSafety> safety;
  ASSERT_EQ(Ask(IID_IObjectSafety, safety), S_OK);
  for (const IID* iid : answered) {
    const std::string name = platform::GuidToString(*iid);
    Ref<IUnknown> asked;
    ASSERT_EQ(Ask(*iid, asked), S_OK) << name;
    Ref<IUnknown> identity;
    ASSERT_EQ(asked->QueryInterface(IID_IUnknown, identity.out()), S_OK) << name;
    EXPECT_EQ(identity.get(), control_.get()) << name;
    DWORD supported = 0;
    // Starts nonzero so the test can see the call write 0 into it.
    DWORD enabled = 7;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(*iid, &supported, &enabled), S_OK) << name;
    EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER) << name;
    EXPECT_EQ(enabled, 0u) << name;
  }
  // Interfaces the control must not give: the query fails and leaves the out pointer null.
  for (const IID* iid : {&IID_IClassFactory, &IID_IStream}) {
    Ref<IUnknown> none;
    EXPECT_EQ(Ask(*iid, none), E_NOINTERFACE);
    EXPECT_EQ(none.get(), nullptr);
  }
}

// The pixels darker than the brush inside the outline: the caption's ink.
QRect InkBounds(const QImage& image, const QRect& inside) {
  // Each edge starts at the opposite side, so any ink pixel pulls it in; with no ink inside
  // 11..189 the result runs from 189 back to 11 and isValid() is false.
  int left = inside.right(), right = inside.left(), top = inside.bottom(), bottom = inside.top();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      // Gray below 100 separates the black caption from both the white page and the (200,200,200)
      // brush.
      if (qGray(image.pixel(x, y)) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST_F(ChallengeControl, DrawsItsRectangleAndTheCaptionCentredOnTheBaseline) {
  Ref<IViewObject> view;
  ASSERT_EQ(Ask(IID_IViewObject, view), S_OK);
  QImage image(220, 90, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QColor brush(200, 200, 200);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setBrush(brush);
  const QFontMetrics metrics = painter.fontMetrics();
  // Right and bottom are exclusive, so the pen outline runs over 10..190 and 10..70, as the pixel
  // checks below expect.
  const RECTL bounds{10, 10, 191, 71};  // centre point (100, 40): integer means
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &painter, &bounds, nullptr,
                       nullptr, 0),
            S_OK);
  EXPECT_EQ(painter.pen().color(), QColor(Qt::black));  // the host's painter is left as it was
  // Aspect 2 is not DVASPECT_CONTENT and is refused.
  EXPECT_EQ(view->Draw(2, -1, nullptr, nullptr, nullptr, &painter, &bounds, nullptr, nullptr, 0),
            DV_E_DVASPECT);
  // With no painter to draw on, Draw refuses the call.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr,
                       nullptr, 0),
            E_INVALIDARG);
  // The painter must end before the image's pixels are read back.
  painter.end();

  // The outline covers left..right-1 and top..bottom-1 with the pen; the brush fills within.
  for (const QPoint corner : {QPoint(10, 10), QPoint(190, 10), QPoint(10, 70), QPoint(190, 70)}) {
    EXPECT_EQ(QColor(image.pixel(corner)), QColor(Qt::black)) << corner.x() << "," << corner.y();
  }
  // Points one pixel past the drawn box, including the exclusive right (191) and bottom (71), stay
  // white.
  for (const QPoint outside : {QPoint(9, 9), QPoint(191, 40), QPoint(100, 71)}) {
    EXPECT_EQ(QColor(image.pixel(outside)), QColor(Qt::white)) << outside.x() << "," << outside.y();
  }
  // Just inside the top-left corner the brush colour shows.
  EXPECT_EQ(QColor(image.pixel(12, 12)), brush);

  // The search stays inside the outline so the black border is not counted as ink.
  const QRect ink = InkBounds(image, QRect(QPoint(11, 11), QPoint(189, 69)));
  ASSERT_TRUE(ink.isValid()) << "no caption drawn";
  const int advance = metrics.horizontalAdvance(QStringLiteral("ATL 3.0 : Challenge"));
  // The caption's ink must be about as wide as the font's advance for the same text, within 4
  // pixels.
  EXPECT_NEAR(ink.width(), advance, 4);
  // The midpoint of the ink's left and right edges must sit within 2 pixels of x 100.
  EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 100, 2.0);
  // Capitals stand on the baseline at y 40; only the descender of "g" reaches below it.
  EXPECT_NE(InkBounds(image, QRect(11, 39, 179, 1)).width(), 0);
  // The ink must fit between ascent above and descent below baseline 40, and its top must rise
  // past half the cap height, so the text stands on the baseline rather than hanging from it.
  EXPECT_LE(ink.bottom(), 40 + metrics.descent());
  EXPECT_GE(ink.top(), 40 - metrics.ascent());
  EXPECT_LT(ink.top(), 40 - metrics.capHeight() / 2);
}

TEST_F(ChallengeControl, KeepsItsExtentThroughAStream) {
  Ref<IOleObject> object;
  Ref<IPersistStreamInit> persist;
  ASSERT_EQ(Ask(IID_IOleObject, object), S_OK);
  ASSERT_EQ(Ask(IID_IPersistStreamInit, persist), S_OK);
  // InitNew gives a clean, unsaved state.
  ASSERT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // 0x7FFFFFFF, the largest 32-bit signed value, checks that cy survives the round trip without
  // truncation.
  SIZEL extent{3000, 0x7FFFFFFF};
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  Ref<IStream> stream;
  ASSERT_EQ(platform::CreateMemoryStream(stream.slot()), S_OK);
  // The second argument 1 asks Save to clear the dirty flag.
  ASSERT_EQ(persist->Save(stream.get(), 1), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  ULARGE_INTEGER end{};
  // A zero seek from the current position reports the bytes written, which must equal what
  // GetSizeMax promised.
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &end), S_OK);
  EXPECT_EQ(end.QuadPart, size.QuadPart);

  // A second control loads it; a stream cut short changes nothing.
  Ref<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Challenge, IID_IClassFactory, factory.out()), S_OK);
  Ref<IPersistStreamInit> other;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, other.out()), S_OK);
  Ref<IOleObject> otherObject;
  ASSERT_EQ(other->QueryInterface(IID_IOleObject, otherObject.out()), S_OK);
  // Cutting the saved data one byte short makes Load fail with STG_E_READFAULT, and the second
  // control's width stays off 3000.
  ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{size.QuadPart - 1}), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(other->Load(stream.get()), STG_E_READFAULT);
  SIZEL loaded{};
  ASSERT_EQ(otherObject->GetExtent(DVASPECT_CONTENT, &loaded), S_OK);
  EXPECT_NE(loaded.cx, 3000);

  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  // Saving with 0 keeps the first control's dirty flag as it is; the full data is rewritten from
  // the start.
  ASSERT_EQ(persist->Save(stream.get(), 0), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(other->Load(stream.get()), S_OK);
  ASSERT_EQ(otherObject->GetExtent(DVASPECT_CONTENT, &loaded), S_OK);
  EXPECT_EQ(loaded.cx, 3000);
  EXPECT_EQ(loaded.cy, 0x7FFFFFFF);
  // A successful Load leaves the loading control clean.
  EXPECT_EQ(other->IsDirty(), S_FALSE);
}

TEST_F(ChallengeControl, DescribesItselfAsTheRegistryDoes) {
  Ref<IOleObject> object;
  ASSERT_EQ(Ask(IID_IOleObject, object), S_OK);
  DWORD status = 0;
  EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  // The same number registration writes under MiscStatus\1.
  EXPECT_EQ(status, 131473u);
  CLSID clsid{};
  EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Challenge);
  Ref<ISpecifyPropertyPages> pages;
  ASSERT_EQ(Ask(IID_ISpecifyPropertyPages, pages), S_OK);
  // cElems 5 and a pointer to clsid are leftover values that GetPages must overwrite with an empty
  // list.
  CAUUID list{5, &clsid};
  EXPECT_EQ(pages->GetPages(&list), S_OK);
  EXPECT_EQ(list.cElems, 0u);
  Ref<IOleWindow> window;
  ASSERT_EQ(Ask(IID_IOleWindow, window), S_OK);
  // Starts non-null so the test can see GetWindow clear it.
  HWND handle = &list;
  EXPECT_EQ(window->GetWindow(&handle), E_FAIL);  // windowless
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace com_test
