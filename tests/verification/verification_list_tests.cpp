/*
 * Tests the agent's signed verification list and the file readers and digest helpers it rests on.
 * The fixture writes module files into a scratch folder and builds each list line with ModuleLine
 * from the module's bytes and the salt of localhost.crt.der. It signs the joined text with the
 * development key and loads it with LoadVerificationList. The tests look entries up with
 * FindVerificationEntry and check them with VerifyModuleFile or VerifyModuleBytes. Other tests
 * cover when RefreshVerificationList rereads a file, and ReadWholeFile, ReadModuleFile, HexDecode
 * and Sha256Digest on their own.
 */
#include "agent/bridge/verification_list.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/bridge/module_file.h"
#include "agent/resources/builtin_resources.h"
#include "list_test_support.h"
#include "platform/text_conversion.h"

namespace {

using list_test::Bytes;
using list_test::DevFile;
using list_test::PatternBytes;
using list_test::ReadText;
using list_test::SaltOf;
using list_test::SignWithDevKey;
using list_test::WriteBytes;

// Drops the size after the last '.', so a test can append a size of its own in another notation or
// value.
std::string Cut(const std::string& line) {
  return line.substr(0, line.rfind('.') + 1);  // "NAME = DIGEST."
}

class VerificationListTest : public testing::Test {
 protected:
  void SetUp() override {
    // Lists are signed with the development private key, so they open only when the built-in
    // public key is the development one.
    if (BuiltinListPublicKey() != ReadText(DevFile("list-signing.pub.pem"))) {
      GTEST_SKIP() << "this build opens lists with another key than the development one";
    }
    const Bytes certificate = list_test::ReadBytes(DevFile("localhost.crt.der"));
    // The list's salt is the SHA-256 of the certificate's DER bytes; lines built with
    // SaltOf("localhost.crt.der") verify against it, and lines salted from another certificate do
    // not.
    Sha256Digest(list_.VerificationSalt, certificate.data(), certificate.size());
  }

  // As the agent builds it: its folder ends in "/" and "/Ostrabel.ini" follows.
  std::string ListPath() const { return folder_.path() + "//Ostrabel.ini"; }

  std::string Module(const std::string& name, const Bytes& content) {
    // The file is written before its line is returned, so a later Module call with the same name
    // overwrites the file but not the lines made earlier.
    WriteBytes(folder_.Path(name), content);
    return ostrabel_list::ModuleLine(name, SaltOf("localhost.crt.der"), content);
  }

  bool Load(const std::string& plain) {
    // Every load rewrites the list file with a fresh signature of the plain text, so a test can
    // load several lists in a row into the same list_.
    WriteBytes(ListPath(), SignWithDevKey(plain));
    return LoadVerificationList(ListPath(), list_);
  }

  platform_test::ScratchFolder folder_;
  VerificationList list_;
};

TEST_F(VerificationListTest, WrittenListVerifiesItsModules) {
  const Bytes login = PatternBytes(100000);
  const Bytes card = PatternBytes(1);
  const std::string plain =
      ostrabel_list::JoinLines({Module("Quillomat.dll", login), Module("DorVIKA.dll", card)});
  ASSERT_TRUE(Load(plain));
  ASSERT_EQ(list_.entries.size(), 2u);
  // The directory comes out as the folder itself, without the doubled slash or the file name that
  // ListPath adds.
  EXPECT_TRUE(list_.directory == platform::AnsiToWide(folder_.path()));
  EXPECT_EQ(FindVerificationEntry(list_, "Quillomat.dll"), 0);
  EXPECT_EQ(FindVerificationEntry(list_, "DorVIKA.dll"), 1);
  EXPECT_TRUE(VerifyModuleFile(list_, 0));
  EXPECT_TRUE(VerifyModuleFile(list_, 1));
  ValueBuffer bytes;
  bytes.AppendBytes(card.data(), static_cast<int32_t>(card.size()));
  EXPECT_TRUE(VerifyModuleBytes(list_, 1, bytes));
  // The bytes are the one-byte card module, so they match entry 1 and not the 100000-byte entry 0.
  EXPECT_FALSE(VerifyModuleBytes(list_, 0, bytes));

  EXPECT_EQ(FindVerificationEntry(list_, "Other.dll"), -1);
  // A null name and indexes outside 0..1 find or verify nothing.
  EXPECT_EQ(FindVerificationEntry(list_, nullptr), -1);
  EXPECT_FALSE(VerifyModuleFile(list_, -1));
  EXPECT_FALSE(VerifyModuleFile(list_, 2));

  // Hex digits of either case.
  std::string lower = SignWithDevKey(plain);
  // Lowercasing the whole signed file changes only the case of its hex digits, and the list still
  // loads.
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  WriteBytes(ListPath(), lower);
  ASSERT_TRUE(LoadVerificationList(ListPath(), list_));
  EXPECT_EQ(list_.entries.size(), 2u);
}

TEST_F(VerificationListTest, NameInOtherCaseFindsTheFileTheListNames) {
  const std::string line = Module("dorvika.DLL", PatternBytes(300));
  const size_t equals = line.find(" = ");
  // Blanks and tabs before the name, around the '=' and after the size are all accepted, with the
  // name written in another case.
  ASSERT_TRUE(Load(" \t" + line.substr(0, equals) + " \t=  " + line.substr(equals + 3) + "  "));
  EXPECT_EQ(FindVerificationEntry(list_, "DorVIKA.dll"), 0);
  // A prefix of the name is no match: names compare in full, ignoring only case.
  EXPECT_EQ(FindVerificationEntry(list_, "DorVIKA.dl"), -1);
  EXPECT_TRUE(VerifyModuleFile(list_, 0));
}

TEST_F(VerificationListTest, SizeInAnyNotationVerifies) {
  const std::string line = Module("DorVIKA.dll", PatternBytes(123456));
  // 0x1E240 and 0361100 are 123456 written in hexadecimal and octal.
  for (const char* size : {"123456", "0x1E240", "0361100"}) {
    ASSERT_TRUE(Load(Cut(line) + size));
    EXPECT_TRUE(VerifyModuleFile(list_, 0)) << size;
  }
}

TEST_F(VerificationListTest, FileOfAnotherSizeFailsWhateverItsDigest) {
  const Bytes listed = PatternBytes(1000);
  const Bytes longer = PatternBytes(1001);
  const Bytes shorter(listed.begin(), listed.end() - 1);
  for (const Bytes* actual : {&longer, &shorter}) {
    // The digest is the actual file's, the size the listed one.
    ASSERT_TRUE(Load(Cut(Module("DorVIKA.dll", *actual)) + "1000"));
    EXPECT_FALSE(VerifyModuleFile(list_, 0)) << actual->size();
    ASSERT_TRUE(Load(Cut(Module("DorVIKA.dll", *actual)) + std::to_string(actual->size())));
    EXPECT_TRUE(VerifyModuleFile(list_, 0)) << actual->size();
  }
  // The right size with another file's digest fails too.
  const std::string line = Module("DorVIKA.dll", listed);
  // The file is overwritten after its line was made: 1000 bytes of 0x5A keep the listed size but
  // not the digest.
  Module("DorVIKA.dll", Bytes(1000, 0x5A));
  ASSERT_TRUE(Load(line));
  EXPECT_FALSE(VerifyModuleFile(list_, 0));
}

TEST_F(VerificationListTest, DigestIsBoundToTheAgentCertificate) {
  const Bytes content = PatternBytes(500);
  WriteBytes(folder_.Path("DorVIKA.dll"), content);
  ASSERT_TRUE(Load(ostrabel_list::ModuleLine("DorVIKA.dll", SaltOf("QORV.crt"), content)));
  // A digest salted with QORV.crt instead of localhost.crt.der does not verify.
  EXPECT_FALSE(VerifyModuleFile(list_, 0));

  // A frame that never computed its salt accepts nothing, not even an unsalted digest.
  ASSERT_TRUE(Load(ostrabel_list::ModuleLine("DorVIKA.dll", {}, content)));
  // Reset empties the salt, as in a frame that never computed one, and the line built with no salt
  // still fails.
  list_.VerificationSalt.Reset();
  EXPECT_FALSE(VerifyModuleFile(list_, 0));
}

TEST_F(VerificationListTest, MissingEmptyOrUndigestedModuleFails) {
  // "Short.dll = " and one digit less than its true digest.
  const std::string digest63 = Cut(Module("Short.dll", PatternBytes(10))).substr(0, 12 + 63);
  const std::string plain = ostrabel_list::JoinLines({
      "Missing.dll = " + std::string(64, 'A') + ".10",
      Module("Empty.dll", {}),
      Module("Folder.dll", PatternBytes(10)),
      digest63 + ".10",
  });
  // Folder.dll's line was made for real bytes, but a folder of that name now stands in the file's
  // place.
  std::filesystem::remove(folder_.Path("Folder.dll"));
  std::filesystem::create_directory(folder_.Path("Folder.dll"));
  // All four lines still load as entries; they fail only at verification.
  ASSERT_TRUE(Load(plain));
  ASSERT_EQ(list_.entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(VerifyModuleFile(list_, i))
        << platform::WideToAnsi(list_.entries[static_cast<size_t>(i)].name);
  }
}

// Each case pads the first line so that a given point of the text lands on the block boundary.
TEST_F(VerificationListTest, LinesAcrossBlocksAreReadAsOneText) {
  const std::string a = Module("a.dll", PatternBytes(11));
  const std::string b = Module("b.dll", PatternBytes(22));
  const std::string c = Module("c.dll", PatternBytes(33));
  const struct {
    const char* what;
    size_t padding;
  } cases[] = {
      {"third line starts the second block", 256 - (a.size() + 2 + b.size() + 2)},
      {"CR ends the first block, LF starts the second", 255 - (a.size() + 2 + b.size())},
      {"second line straddles the boundary", 200 - (a.size() + 2)},
      {"third line fills the second block, no zero byte",
       512 - (a.size() + b.size() + c.size() + 4)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // JoinLines puts a CR LF between lines (the +2 per break), so a padding of 256 - (|a|+2+|b|+2)
    // starts the third line at offset 256. A padding of 255 - (|a|+2+|b|) puts the CR at 255 and
    // the LF at 256.
    const std::string plain = std::string(test.padding, ' ') + ostrabel_list::JoinLines({a, b, c});
    // Every case's text is longer than one 256-byte block.
    ASSERT_GT(plain.size(), 256u);
    ASSERT_TRUE(Load(plain));
    ASSERT_EQ(list_.entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(VerifyModuleFile(list_, i)) << i;
    }
  }
}

// Returns the development public key's RSA modulus as uppercase hex, less -adjust when adjust is
// negative; a positive adjust is ignored.
std::string DevModulusHex(int adjust) {
  const std::string pem = ReadText(DevFile("list-signing.pub.pem"));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIGNUM* n = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  // The tests use the modulus itself, which a block may not equal, and the modulus less one, the
  // largest block that opens.
  if (adjust < 0) {
    BN_sub_word(n, static_cast<BN_ULONG>(-adjust));
  }
  char* hex = BN_bn2hex(n);
  std::string text = hex;
  OPENSSL_free(hex);
  BN_free(n);
  EVP_PKEY_free(key);
  BIO_free(bio);
  return text;
}

TEST_F(VerificationListTest, MalformedListIsUnreadableAndLeavesNoEntries) {
  const std::string good = Module("DorVIKA.dll", PatternBytes(10));
  const std::string valid = SignWithDevKey(good);
  // 512 hex digits make one block of 0xFF bytes, the largest value a block can hold.
  const std::string blockOfF(512, 'F');
  const struct {
    const char* what;
    std::string content;
    bool readable;
  } cases[] = {
      {"odd length", valid + "0", false},
      {"a non-hex digit", valid.substr(0, 10) + "G" + valid.substr(11), false},
      {"a line break after the hex", valid + "\r\n", false},
      {"one byte short of a block", valid.substr(0, 510), false},
      {"a block and one byte", valid + "00", false},
      {"a block of FF", blockOfF, false},
      {"a block equal to the modulus", DevModulusHex(0), false},
      {"a good block, then one of FF", valid + blockOfF, false},
      {"empty", "", false},
      {"a zero byte first", std::string(1, '\0') + valid, false},
      {"the modulus less one opens", DevModulusHex(-1), true},
      {"what follows a zero byte is ignored", valid + std::string(1, '\0') + "xyz", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Each case starts from a good one-entry list, so a refused file is seen to clear entries that
    // were already there.
    ASSERT_TRUE(Load(good));
    ASSERT_EQ(list_.entries.size(), 1u);
    WriteBytes(ListPath(), test.content);
    EXPECT_EQ(LoadVerificationList(ListPath(), list_), test.readable);
    if (!test.readable) {
      EXPECT_TRUE(list_.entries.empty());
    }
  }
  // A list file that no longer exists fails to load and clears the entries as well.
  std::filesystem::remove(ListPath());
  EXPECT_FALSE(LoadVerificationList(ListPath(), list_));
  EXPECT_TRUE(list_.entries.empty());
}

TEST_F(VerificationListTest, RefreshReadsTheListAgainOnlyWhenItMayHaveChanged) {
  const auto now = std::chrono::system_clock::now();
  const auto later = now + std::chrono::minutes(1);  // the file has settled by then
  const std::string one = Module("DorVIKA.dll", PatternBytes(10));
  const std::string two =
      ostrabel_list::JoinLines({one, Module("Quillomat.dll", PatternBytes(20))});
  WriteBytes(ListPath(), SignWithDevKey(one));

  // Just written: it could still change within its time stamp's step, so it is read every time.
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, now));
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, now));
  // fileReads counts actual reads of the file, which is how the test tells a reread from entries
  // that were kept.
  EXPECT_EQ(list_.fileReads, 2);

  // Settled and unchanged: the entries read last stand.
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, later));
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, later));
  // Of the two refreshes at `later`, exactly one read the file.
  EXPECT_EQ(list_.fileReads, 3);
  EXPECT_EQ(list_.entries.size(), 1u);

  // Rewritten in place: read again.
  WriteBytes(ListPath(), SignWithDevKey(two));
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_EQ(list_.fileReads, 4);
  EXPECT_EQ(list_.entries.size(), 2u);

  // Replaced by another file: read again.
  const std::string other = folder_.Path("other.ini");
  WriteBytes(other, SignWithDevKey(one));
  // The renamed file holds the one-entry text, so dropping to one entry shows the refresh reread
  // it.
  std::filesystem::rename(other, ListPath());
  ASSERT_TRUE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_EQ(list_.entries.size(), 1u);

  // Another path is another list.
  WriteBytes(other, SignWithDevKey(two));
  // A refresh for another path reads that file, although list_ was refreshed a moment ago.
  ASSERT_TRUE(RefreshVerificationList(other, list_, later));
  EXPECT_EQ(list_.entries.size(), 2u);

  // A list that fails is never kept: it fails until it is mended, then reads again.
  WriteBytes(ListPath(), SignWithDevKey(one) + "0");
  EXPECT_FALSE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_FALSE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_TRUE(list_.entries.empty());
  WriteBytes(ListPath(), SignWithDevKey(one));
  EXPECT_TRUE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_EQ(list_.entries.size(), 1u);
  std::filesystem::remove(ListPath());
  EXPECT_FALSE(RefreshVerificationList(ListPath(), list_, later));
  EXPECT_TRUE(list_.entries.empty());
}

TEST_F(VerificationListTest, ListWithoutUsableLinesLoadsEmpty) {
  // Neither line has a full digest and size, yet the signed text loads and only yields no entries.
  ASSERT_TRUE(Load("no list here\r\nname = too short.1\r\n"));
  EXPECT_TRUE(list_.entries.empty());
  EXPECT_EQ(FindVerificationEntry(list_, "DorVIKA.dll"), -1);
}

TEST(BuiltinListPublicKey, IsAnRsaPublicKeyInPem) {
  const std::string_view pem = BuiltinListPublicKey();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(key, "RSA"));
  EVP_PKEY_free(key);
  BIO_free(bio);
}

TEST(ReadWholeFile, ReadsEveryByteAndRefusesNothingToRead) {
  platform_test::ScratchFolder folder;
  const Bytes content = PatternBytes(70000);
  WriteBytes(folder.Path("module"), content);
  WriteBytes(folder.Path("empty"), "");
  ValueBuffer buffer;
  ASSERT_TRUE(ReadWholeFile(folder.Path("module"), buffer));
  EXPECT_EQ(buffer.kind(), ValueKind::kBytes);
  ASSERT_EQ(buffer.length(), 70000);
  EXPECT_EQ(std::memcmp(buffer.data(), content.data(), content.size()), 0);

  // The empty path, a missing file, an empty file and a folder all fail, and each failure empties
  // a buffer that held one byte before.
  for (const std::string& path :
       {std::string(), folder.Path("missing"), folder.Path("empty"), folder.path()}) {
    buffer.AppendBytes("x", 1);
    EXPECT_FALSE(ReadWholeFile(path, buffer)) << path;
    EXPECT_EQ(buffer.length(), 0) << path;
  }
}

TEST(ReadModuleFile, ReadsEveryByteAndRefusesWhatIsNoModuleFile) {
  platform_test::ScratchFolder folder;
  const Bytes content = PatternBytes(300000);
  WriteBytes(folder.Path("module"), content);
  WriteBytes(folder.Path("empty"), "");
  ModuleFileBytes bytes;
  ASSERT_TRUE(ReadModuleFile(folder.Path("module"), bytes));
  ASSERT_EQ(bytes.size, content.size());
  EXPECT_EQ(std::memcmp(bytes.data.get(), content.data(), content.size()), 0);

  // A FIFO would block a plain open; a file under /proc reports size 0 yet has content.
  ASSERT_EQ(mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  for (const std::string& path :
       {std::string(), folder.Path("missing"), folder.Path("empty"), folder.path(),
        folder.Path("fifo"), std::string("/proc/self/status")}) {
    ModuleFileBytes refused;
    // Setting the size to 1 first shows that a refusal resets it to 0 and leaves no buffer.
    refused.size = 1;
    EXPECT_FALSE(ReadModuleFile(path, refused)) << path;
    EXPECT_EQ(refused.size, 0u) << path;
    EXPECT_EQ(refused.data, nullptr) << path;
  }
}

// The buffer serves the next read when it is large enough; a larger module gets one of its size.
TEST(ReadModuleFile, KeepsItsBufferForTheNextModule) {
  platform_test::ScratchFolder folder;
  const Bytes large = PatternBytes(300000);
  const Bytes small = PatternBytes(1000);
  const Bytes larger = PatternBytes(400000);
  WriteBytes(folder.Path("large"), large);
  WriteBytes(folder.Path("small"), small);
  WriteBytes(folder.Path("larger"), larger);
  ModuleFileBytes bytes;
  ASSERT_TRUE(ReadModuleFile(folder.Path("large"), bytes));
  const uint8_t* buffer = bytes.data.get();

  ASSERT_TRUE(ReadModuleFile(folder.Path("small"), bytes));
  // The 1000-byte module reuses the 300000-byte buffer, so the pointer stays the same.
  EXPECT_EQ(bytes.data.get(), buffer);
  ASSERT_EQ(bytes.size, small.size());
  EXPECT_EQ(std::memcmp(bytes.data.get(), small.data(), small.size()), 0);

  EXPECT_FALSE(ReadModuleFile(folder.Path("missing"), bytes));
  EXPECT_EQ(bytes.size, 0u);

  ASSERT_TRUE(ReadModuleFile(folder.Path("larger"), bytes));
  // The 400000-byte module gets a new buffer of exactly its size.
  EXPECT_EQ(bytes.capacity, larger.size());
  ASSERT_EQ(bytes.size, larger.size());
  EXPECT_EQ(std::memcmp(bytes.data.get(), larger.data(), larger.size()), 0);
}

std::string Hex(const ValueBuffer& buffer) {
  std::string hex;
  for (int32_t i = 0; i < buffer.length(); ++i) {
    char pair[3];
    // Writes lowercase pairs, so the expected texts are lowercase even where the input was
    // uppercase.
    std::snprintf(pair, sizeof pair, "%02x", buffer.data()[i]);
    hex += pair;
  }
  return hex;
}

TEST(HexDecode, DecodesPairsOfEitherCaseAndRefusesTheRest) {
  const struct {
    const char* text;
    bool decodes;
    const char* bytes;
  } cases[] = {
      {"00ff7Fa0", true, "00ff7fa0"},
      {"0123456789abcdefABCDEF", true, "0123456789abcdefabcdef"},
      {"", false, ""},
      {nullptr, false, ""},
      {"abc", false, ""},
      {"0g", false, ""},
      {"0 12", false, ""},
      {"-1", false, ""},
  };
  for (const auto& test : cases) {
    ValueBuffer buffer;
    // Starting with one byte shows that a refusal leaves the buffer empty and of kind kEmpty, and
    // that a success replaces the byte instead of appending.
    buffer.AppendBytes("x", 1);
    EXPECT_EQ(HexDecode(buffer, test.text), test.decodes) << (test.text ? test.text : "null");
    EXPECT_EQ(Hex(buffer), test.bytes) << (test.text ? test.text : "null");
    EXPECT_EQ(buffer.kind(), test.decodes ? ValueKind::kBytes : ValueKind::kEmpty);
  }
}

TEST(Sha256Digest, MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [data, digest] : cases) {
    ValueBuffer buffer;
    // Starting from text shows the digest replaces the earlier content and turns the kind to
    // bytes.
    buffer.AppendNarrow("previous content");
    Sha256Digest(buffer, data.data(), data.size());
    EXPECT_EQ(buffer.kind(), ValueKind::kBytes);
    EXPECT_EQ(Hex(buffer), digest) << data;
  }
}

}  // namespace
