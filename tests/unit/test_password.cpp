// Encrypted entries: the cipher against a known vector and the test
// archive writer's own cipher, and whole runs with scripted answers at the
// password prompt: the four forms of a password, the check byte, the
// remembered password, a cancelled or empty prompt, short and long members,
// a wrong password that passes the check byte, and WinZip AES members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/winzip_aes.h"
#include "engine/extract_context.h"
#include "engine/member_cipher.h"
#include "engine/password.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using zw::Bytes;
using Lines = std::vector<std::string>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The engine's cipher on a buffer, from a fresh key schedule.
Bytes engine_decipher(Bytes data, const char* password) {
  ctx.crc_table = crc32_table();
  init_keys(password);
  decrypt_buffer(data.data(), static_cast<uint32_t>(data.size()));
  return data;
}

TEST(Cipher, KnownVector) {
  // "Hallo Welt" under "geheim", as a third implementation of the cipher
  // enciphers it (the same bytes decipher there to the same text).
  const Bytes cipher = {0xFF, 0xC1, 0x99, 0x40, 0x98, 0xFF, 0x7A, 0xED, 0x51, 0xD0};
  EXPECT_EQ(cipher, zw::encipher(bytes_of("Hallo Welt"), "geheim"));
  EXPECT_EQ(bytes_of("Hallo Welt"), engine_decipher(cipher, "geheim"));
  // The registers after the text, from the same implementation.
  EXPECT_EQ(0xE27743C5u, ctx.keys[0]);
  EXPECT_EQ(0x0C7137F3u, ctx.keys[1]);
  EXPECT_EQ(0x2AF77427u, ctx.keys[2]);
}

TEST(Cipher, RoundTripsEveryByteValue) {
  Bytes plain;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) plain.push_back(static_cast<uint8_t>(b * 7 + round));
  }
  for (const char* password : {"", "a", "Gr\xFC\xDF" "e", "0123456789012345678901234567890123456789"}) {
    SCOPED_TRACE(password);
    const Bytes cipher = zw::encipher(plain, password);
    EXPECT_NE(plain, cipher);
    EXPECT_EQ(plain, engine_decipher(cipher, password));
  }
}

// ---- whole runs ---------------------------------------------------------

std::string extracting(const std::string& name) { return plain_line(IDS_EXTRACTING, name); }
std::string wrong_password(const std::string& name) { return error_line(IDS_WRONG_PASSWORD, name); }

zw::Entry encrypted(const std::string& name, const std::string& data, const std::string& password,
                    uint32_t seed = 7) {
  zw::Entry e = entry(name, data);
  zw::encrypt_entry(e, password, seed);
  return e;
}

class Encrypted : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run.ok());
    recording_ui::reset();
  }
  // Runs the archive with the answers given to the password prompt.
  int32_t extract(const std::vector<zw::Entry>& entries, std::vector<std::string> answers) {
    for (const std::string& a : answers) {
      if (a != recording_ui::CANCEL_PROMPT && a != recording_ui::NO_PASSWORD_PROMPT &&
          a != recording_ui::UNATTENDED_PROMPT && !a.empty()) {
        typed.push_back(a);
      }
    }
    recording_ui::password_answers(std::move(answers));
    return run.run(archive_of(entries), true);
  }
  void TearDown() override {
    // A password never reaches the list.
    for (const std::string& line : recording_ui::lines()) {
      for (const std::string& p : typed) EXPECT_EQ(std::string::npos, line.find(p)) << line;
    }
  }
  const Lines& prompts() const { return recording_ui::password_questions(); }

  ExtractionRun run;
  std::vector<std::string> typed;
};

TEST_F(Encrypted, OnePasswordOpensEveryEntryAfterOnePrompt) {
  // A long member is decrypted across several refills of the input buffer.
  std::string big;
  for (int i = 0; big.size() < 3 * 8192 + 77; ++i) big += "Zeile " + std::to_string(i) + "\r\n";
  EXPECT_EQ(0, extract({encrypted("a.txt", "erste", "geheim"), entry("klar.txt", "offen"),
                        encrypted("b.txt", big, "geheim", 9)},
                       {"geheim"}));
  EXPECT_EQ((Lines{extracting("a.txt"), extracting("klar.txt"), extracting("b.txt")}), recording_ui::lines());
  EXPECT_EQ(Lines{"a.txt"}, prompts());
  EXPECT_EQ("erste", run.read("a.txt"));
  EXPECT_EQ("offen", run.read("klar.txt"));
  EXPECT_EQ(big, run.read("b.txt"));
}

TEST_F(Encrypted, DifferentPasswordsPromptAgain) {
  // The second entry first tries the remembered password, then asks.
  EXPECT_EQ(0, extract({encrypted("a.txt", "eins", "erstes"), encrypted("b.txt", "zwei", "zweites"),
                        encrypted("c.txt", "drei", "zweites")},
                       {"erstes", "zweites"}));
  EXPECT_EQ((Lines{"a.txt", "b.txt"}), prompts());
  EXPECT_EQ("eins", run.read("a.txt"));
  EXPECT_EQ("zwei", run.read("b.txt"));
  EXPECT_EQ("drei", run.read("c.txt"));
}

TEST_F(Encrypted, WrongPasswordSkipsTheEntryAndAsksAgainForTheNext) {
  EXPECT_EQ(RESULT_WARNING, extract({encrypted("a.txt", "eins", "geheim"), encrypted("b.txt", "zwei", "geheim")},
                                    {"falsch", "geheim"}));
  EXPECT_EQ((Lines{extracting("a.txt"), wrong_password("a.txt"), extracting("b.txt")}), recording_ui::lines());
  EXPECT_EQ((Lines{"a.txt", "b.txt"}), prompts());
  EXPECT_FALSE(run.exists("a.txt"));
  EXPECT_EQ("zwei", run.read("b.txt"));
  EXPECT_FALSE(recording_ui::cancelled());
}

TEST_F(Encrypted, EveryEntryWithAWrongPasswordGivesItsOwnResult) {
  EXPECT_EQ(RESULT_ALL_WRONG_PASSWORD, extract({encrypted("a.txt", "eins", "geheim")}, {"falsch"}));
  EXPECT_EQ((Lines{extracting("a.txt"), wrong_password("a.txt")}), recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "setup.exe"}), run.listing());
}

TEST_F(Encrypted, FourFormsOfThePassword) {
  // Typed as Unicode text (the prompt hands it on in UTF-8); the archive may
  // hold it in the ANSI code page (1252), in its OEM form (850), as the ANSI
  // bytes read as OEM text, or in UTF-8 (writers on other systems).
  struct Case {
    const char* stored;
    const char* typed;
  };
  const Case cases[] = {
      {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},          // ANSI
      {"Gr\x81\xE1" "e", "Gr\xC3\xBC\xC3\x9F" "e"},          // ü and ß in code page 850
      {"Gr\xB3", "Gr\xC3\xBC"},                              // 0xFC read as OEM is the superscript three
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},  // UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    recording_ui::reset();
    recording_ui::password_answers({c.typed});
    EXPECT_EQ(0, fresh.run(archive_of({encrypted("a.txt", "inhalt", c.stored)}), true));
    EXPECT_EQ("inhalt", fresh.read("a.txt"));
  }
}

TEST_F(Encrypted, CheckByteFromTheTimeWhenADescriptorFollows) {
  zw::Entry with_time = entry("zeit.txt", "inhalt");
  with_time.local.flags = with_time.central.flags = 8;
  with_time.local.time = with_time.central.time = 0x9C2E;   // 19:33:28, high byte 0x9C
  ASSERT_NE(0x9Cu, with_time.local.crc >> 24);
  zw::Entry with_crc = with_time;
  zw::encrypt_entry(with_time, "geheim");   // check byte 0x9C, from the time
  with_crc.local.flags = with_crc.central.flags = 0;
  zw::encrypt_entry(with_crc, "geheim");    // check byte from the CRC ...
  with_crc.local.flags = with_crc.central.flags = 8 | 1;   // ... under a descriptor flag
  with_crc.local.name = with_crc.central.name = "crc.txt";

  EXPECT_EQ(RESULT_WARNING, extract({with_time, with_crc}, {"geheim", "geheim"}));
  EXPECT_EQ("inhalt", run.read("zeit.txt"));
  EXPECT_EQ((Lines{extracting("zeit.txt"), extracting("crc.txt"), wrong_password("crc.txt")}),
            recording_ui::lines());
}

TEST_F(Encrypted, CancelledPromptEndsTheRunAfterTheEntry) {
  // The only entry tried had no password: every one tried had a wrong one.
  EXPECT_EQ(RESULT_ALL_WRONG_PASSWORD,
            extract({encrypted("a.txt", "eins", "geheim"), encrypted("b.txt", "zwei", "geheim"),
                     entry("klar.txt", "offen")},
                    {recording_ui::CANCEL_PROMPT, "geheim"}));
  EXPECT_EQ(Lines{"a.txt"}, prompts());
  EXPECT_TRUE(recording_ui::cancelled());
  // The engine sees the cancel before the next entry.
  EXPECT_EQ((Lines{extracting("a.txt"), wrong_password("a.txt")}), recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "setup.exe"}), run.listing());
}

TEST_F(Encrypted, EmptyPassword) {
  // An entry encrypted with the empty password opens with an empty answer;
  // an empty answer that opens nothing stops all further prompts.
  EXPECT_EQ(RESULT_WARNING,
            extract({encrypted("leer.txt", "eins", ""), encrypted("a.txt", "zwei", "geheim"),
                     encrypted("b.txt", "drei", "anderes"), entry("klar.txt", "offen")},
                    {"", "", "anderes"}));
  EXPECT_EQ((Lines{"leer.txt", "a.txt"}), prompts());
  EXPECT_FALSE(recording_ui::cancelled());
  EXPECT_EQ((Lines{extracting("leer.txt"), extracting("a.txt"), wrong_password("a.txt"), extracting("b.txt"),
                   wrong_password("b.txt"), extracting("klar.txt")}),
            recording_ui::lines());
  EXPECT_EQ("eins", run.read("leer.txt"));
  EXPECT_EQ("offen", run.read("klar.txt"));
  EXPECT_FALSE(run.exists("a.txt"));
}

TEST_F(Encrypted, PromptWithoutAPasswordIsTheRunsWorstResult) {
  // The entry is reported like a wrong password; the next one asks anew.
  EXPECT_EQ(RESULT_NO_PASSWORD, extract({encrypted("a.txt", "eins", "geheim"), encrypted("b.txt", "zwei", "geheim")},
                                        {recording_ui::NO_PASSWORD_PROMPT, "geheim"}));
  EXPECT_EQ((Lines{extracting("a.txt"), wrong_password("a.txt"), extracting("b.txt")}), recording_ui::lines());
  EXPECT_EQ((Lines{"a.txt", "b.txt"}), prompts());
  EXPECT_EQ("zwei", run.read("b.txt"));
}

// Nobody to ask (an unattended run): the empty password is tried, and every
// entry it does not open gets a line saying that no password could be asked
// for, not that a wrong one was given. No prompt comes again.
TEST_F(Encrypted, AnUnattendedRunAsksNobody) {
  EXPECT_EQ(RESULT_WARNING,
            extract({encrypted("leer.txt", "eins", ""), encrypted("a.txt", "zwei", "geheim"),
                     encrypted("b.txt", "drei", "anderes"), entry("klar.txt", "offen")},
                    {recording_ui::UNATTENDED_PROMPT}));
  EXPECT_EQ(Lines{"leer.txt"}, prompts());
  EXPECT_EQ((Lines{extracting("leer.txt"), extracting("a.txt"), error_line(IDS_PASSWORD_NOT_ASKED, "a.txt"),
                   extracting("b.txt"), error_line(IDS_PASSWORD_NOT_ASKED, "b.txt"), extracting("klar.txt")}),
            recording_ui::lines());
  EXPECT_EQ("eins", run.read("leer.txt"));
  EXPECT_EQ("offen", run.read("klar.txt"));
  EXPECT_FALSE(run.exists("a.txt"));

  // The first encrypted entry not opened by the empty password: its own line too.
  ExtractionRun first;
  ASSERT_TRUE(first.ok());
  recording_ui::reset();
  recording_ui::password_answers({recording_ui::UNATTENDED_PROMPT});
  EXPECT_EQ(RESULT_ALL_WRONG_PASSWORD, first.run(archive_of({encrypted("a.txt", "zwei", "geheim")}), true));
  EXPECT_EQ((Lines{extracting("a.txt"), error_line(IDS_PASSWORD_NOT_ASKED, "a.txt")}), recording_ui::lines());
}

TEST_F(Encrypted, PasswordLongerThanTheBufferIsCut) {
  const std::string typed(300, 'p');
  EXPECT_EQ(0, extract({encrypted("a.txt", "inhalt", typed.substr(0, PASSWORD_SIZE - 1))}, {typed}));
  EXPECT_EQ("inhalt", run.read("a.txt"));
}

TEST_F(Encrypted, MemberShorterThanItsHeader) {
  // Five bytes of a header: the other seven read as 0xFF, and the check
  // fails unless the check byte happens to come out right.
  zw::Entry e = encrypted("kurz.txt", "", "geheim");
  e.data.resize(5);
  e.local.compressed_size = e.central.compressed_size = 5;
  EXPECT_EQ(RESULT_ALL_WRONG_PASSWORD, extract({e}, {"geheim"}));
  EXPECT_EQ((Lines{extracting("kurz.txt"), wrong_password("kurz.txt")}), recording_ui::lines());

  // Five header bytes chosen so that, followed by seven 0xFF, they decipher
  // to the right check byte: the empty member is written.
  const uint8_t check = static_cast<uint8_t>(e.local.crc >> 24);
  Bytes header;
  for (uint32_t seed = 0; seed < 100000 && header.empty(); ++seed) {
    Bytes candidate = zw::filler(5, static_cast<uint8_t>(seed));
    candidate[4] = static_cast<uint8_t>(seed >> 8);
    candidate[3] = static_cast<uint8_t>(seed >> 16);
    Bytes full = candidate;
    full.insert(full.end(), 7, 0xFF);
    if (engine_decipher(full, "geheim")[11] == check) header = candidate;
  }
  ASSERT_EQ(5u, header.size());
  e.data = header;
  ExtractionRun fresh;
  ASSERT_TRUE(fresh.ok());
  recording_ui::reset();
  recording_ui::password_answers({"geheim"});
  EXPECT_EQ(0, fresh.run(archive_of({e}), true));
  EXPECT_EQ("", fresh.read("kurz.txt"));
}

TEST_F(Encrypted, WrongPasswordPassingTheCheckByteFailsTheCrc) {
  zw::Entry e = encrypted("a.txt", "der richtige Inhalt", "richtig");
  const Bytes header(e.data.begin(), e.data.begin() + 12);
  const uint8_t check = static_cast<uint8_t>(e.local.crc >> 24);
  std::string wrong;
  for (int i = 0; i < 100000 && wrong.empty(); ++i) {
    const std::string candidate = "falsch" + std::to_string(i);
    if (engine_decipher(header, candidate.c_str())[11] == check) wrong = candidate;
  }
  ASSERT_FALSE(wrong.empty());
  EXPECT_EQ(RESULT_ERROR, extract({e}, {wrong}));
  EXPECT_EQ((Lines{extracting("a.txt"), error_line(IDS_CRC_ENCRYPTED, "a.txt")}), recording_ui::lines());
  EXPECT_FALSE(run.exists("a.txt"));

  // Over an existing file, agreed to be replaced: the old file stays whole.
  ExtractionRun over;
  ASSERT_TRUE(over.ok());
  over.put("a.txt", "alter Inhalt");
  recording_ui::reset();
  recording_ui::set_latches(true, false);
  recording_ui::password_answers({wrong});
  EXPECT_EQ(RESULT_ERROR, over.run(archive_of({e}), true));
  EXPECT_EQ("alter Inhalt", over.read("a.txt"));
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/a.txt", "setup.exe"}), over.listing());
}

// ---- WinZip AES ----------------------------------------------------------

// A member of the given method (0 stored, 8 deflated or 9 Deflate64 as one
// stored block: the decoder's path without a compressor), then AES-encrypted.
zw::Entry aes(const std::string& name, const std::string& data, const std::string& password,
              WinZipAesStrength strength, WinZipAesVersion version = WINZIP_AES_AE2, uint16_t method = 0) {
  zw::Entry e = entry(name, data);
  if (method == 8 || method == 9) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    Bytes block = {1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                   static_cast<uint8_t>(~n >> 8)};
    block.insert(block.end(), data.begin(), data.end());
    e.data = block;
    e.local.method = e.central.method = method;
    e.local.compressed_size = e.central.compressed_size = static_cast<uint32_t>(block.size());
  }
  zw::aes_encrypt_entry(e, password, strength, version, static_cast<uint8_t>(name.size() * 13));
  return e;
}

TEST_F(Encrypted, AesMembersOfEveryStrengthAndTraditionalOnesShareOnePassword) {
  std::string big;   // decrypted across several refills of the input buffer
  for (int i = 0; big.size() < 3 * 8192 + 77; ++i) big += "Zeile " + std::to_string(i) + "\r\n";
  EXPECT_EQ(0, extract({aes("a128.txt", "eins", "geheim", WINZIP_AES_128, WINZIP_AES_AE1),
                        aes("b192.txt", "zwei", "geheim", WINZIP_AES_192, WINZIP_AES_AE2, 8),
                        aes("c256.txt", big, "geheim", WINZIP_AES_256), encrypted("d.txt", "vier", "geheim"),
                        aes("e256.txt", big, "geheim", WINZIP_AES_256, WINZIP_AES_AE1, 8), aes("leer.txt", "", "geheim",
                        WINZIP_AES_256), aes("f64.txt", big, "geheim", WINZIP_AES_256, WINZIP_AES_AE2, 9)},
                       {"geheim"}));
  EXPECT_EQ(Lines{"a128.txt"}, prompts());
  EXPECT_EQ("eins", run.read("a128.txt"));
  EXPECT_EQ("zwei", run.read("b192.txt"));
  EXPECT_EQ(big, run.read("c256.txt"));
  EXPECT_EQ("vier", run.read("d.txt"));
  EXPECT_EQ(big, run.read("e256.txt"));
  EXPECT_EQ("", run.read("leer.txt"));
  EXPECT_EQ(big, run.read("f64.txt"));
}

TEST_F(Encrypted, AesPasswordInUtf8AndInTheCodePage) {
  // Writers of AES members store the password in UTF-8, some in the bytes
  // of the code page; a password no code page holds only in UTF-8.
  struct Case {
    const char* stored;
    const char* typed;
  };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    recording_ui::reset();
    recording_ui::password_answers({c.typed});
    EXPECT_EQ(0, fresh.run(archive_of({aes("a.txt", "inhalt", c.stored, WINZIP_AES_256)}), true));
    EXPECT_EQ("inhalt", fresh.read("a.txt"));
  }
}

TEST_F(Encrypted, AesWrongAndCancelledPasswords) {
  EXPECT_EQ(RESULT_WARNING, extract({aes("a.txt", "eins", "geheim", WINZIP_AES_256),
                                     aes("b.txt", "zwei", "geheim", WINZIP_AES_128)},
                                    {"falsch", "geheim"}));
  EXPECT_EQ((Lines{extracting("a.txt"), wrong_password("a.txt"), extracting("b.txt")}), recording_ui::lines());
  EXPECT_FALSE(run.exists("a.txt"));
  EXPECT_EQ("zwei", run.read("b.txt"));

  ExtractionRun cancelled;
  ASSERT_TRUE(cancelled.ok());
  recording_ui::reset();
  recording_ui::password_answers({recording_ui::CANCEL_PROMPT});
  EXPECT_EQ(RESULT_ALL_WRONG_PASSWORD,
            cancelled.run(archive_of({aes("a.txt", "eins", "geheim", WINZIP_AES_256), entry("klar.txt", "offen")}),
                          true));
  EXPECT_TRUE(recording_ui::cancelled());
  EXPECT_EQ((std::vector<std::string>{"dest/", "setup.exe"}), cancelled.listing());
}

// The authentication code covers the encrypted data: a changed byte there
// (or in the code) fails the member like a CRC error of an encrypted one,
// and an old file of its name stays whole. AE-1 checks the CRC-32 as well.
TEST_F(Encrypted, AesDamageIsCaughtByTheCode) {
  struct Case {
    const char* what;
    int flip;             // byte of the member data to change, from the end when negative
    WinZipAesVersion version;
    uint16_t method;
    bool wrong_crc;
  };
  const Case cases[] = {
      {"ciphertext, stored", 20, WINZIP_AES_AE2, 0, false},
      {"ciphertext, deflated", 40, WINZIP_AES_AE2, 8, false},
      {"the code itself", -1, WINZIP_AES_AE2, 0, false},
      {"an AE-1 CRC that does not match", 0, WINZIP_AES_AE1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::Entry e = aes("a.txt", "der richtige Inhalt, lang genug", "geheim", WINZIP_AES_256, c.version, c.method);
    if (c.flip > 0) e.data[c.flip] ^= 0x20;
    if (c.flip < 0) e.data[e.data.size() + c.flip] ^= 0x01;
    if (c.wrong_crc) e.local.crc = e.central.crc ^= 1;
    ExtractionRun over;
    ASSERT_TRUE(over.ok());
    over.put("a.txt", "alter Inhalt");
    recording_ui::reset();
    recording_ui::set_latches(true, false);
    recording_ui::password_answers({"geheim"});
    EXPECT_EQ(RESULT_ERROR, over.run(archive_of({e, entry("b.txt", "danach")}), true));
    EXPECT_EQ((Lines{extracting("a.txt"), error_line(IDS_CRC_ENCRYPTED, "a.txt"), extracting("b.txt")}),
              recording_ui::lines());
    EXPECT_EQ("alter Inhalt", over.read("a.txt"));
    EXPECT_EQ("danach", over.read("b.txt"));
  }
}

// What an AES entry must hold to be read: its field, version 6.3 at most,
// the encrypted flag, room for salt, verifier and code.
TEST_F(Encrypted, AesEntriesThatCannotBeRead) {
  const std::string unknown = error_line(IDS_UNKNOWN_METHOD, "a.txt");
  struct Case {
    const char* what;
    void (*change)(zw::Entry&);
    Lines lines;
  };
  const Case cases[] = {
      {"no 0x9901 field", [](zw::Entry& e) { e.central.extra.clear(); }, {unknown}},
      {"a field of another vendor", [](zw::Entry& e) { e.central.extra[7] = 'X'; }, {unknown}},
      {"a strength of 4", [](zw::Entry& e) { e.central.extra[8] = 4; }, {unknown}},
      {"a real method of 12", [](zw::Entry& e) { e.central.extra[9] = 12; }, {unknown}},
      {"version needed 6.4", [](zw::Entry& e) { e.central.version_needed = 64; }, {unknown}},
      {"no encrypted flag", [](zw::Entry& e) { e.central.flags = e.local.flags = 0; }, {unknown}},
      {"shorter than salt, verifier and code",
       [](zw::Entry& e) {
         e.data.resize(27);
         e.local.compressed_size = e.central.compressed_size = 27;
       },
       {extracting("a.txt"), "! a.txt", error_line(IDS_BAD_ARCHIVE)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::Entry e = aes("a.txt", "inhalt", "geheim", WINZIP_AES_256);
    c.change(e);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    recording_ui::reset();
    recording_ui::password_answers({"geheim"});
    fresh.run(archive_of({e, entry("b.txt", "danach")}), true);
    Lines expected = c.lines;
    expected.push_back(extracting("b.txt"));
    EXPECT_EQ(expected, recording_ui::lines());
    EXPECT_FALSE(fresh.exists("a.txt"));
    EXPECT_EQ("danach", fresh.read("b.txt"));
  }
}

}  // namespace
