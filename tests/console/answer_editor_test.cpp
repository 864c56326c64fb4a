/*
 * Checks AnswerEditor by typing at it: a short key script becomes a list of keys, each is applied
 * in order, and the outcomes are joined into one string of letters. The table test compares that
 * string and then the text, position and insert mode left behind, so a case covers both the
 * replies and the final state. The fixture tests start from an answer already at kMaxLength, where
 * growth is refused but changes in place still work.
 */
#include "console/answer_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key.h"

namespace nebula {
namespace {

using Outcome = AnswerEditor::Outcome;

// A key script: characters are typed as they stand, braces name other keys.
std::vector<Key> Script(const std::u32string& script) {
  struct Named {
    std::u32string name;
    Key key;
  };
  // Names are matched whole, so {E} is End while {Esc} and {Enter} are keys of their own. {Rub}
  // sends character 127, so that both codes that erase backwards are tried.
  const Named named[] = {
      {U"L", Key::Extended(scan::kLeft)},
      {U"R", Key::Extended(scan::kRight)},
      {U"H", Key::Extended(scan::kHome)},
      {U"E", Key::Extended(scan::kEnd)},
      {U"I", Key::Extended(scan::kInsert)},
      {U"Del", Key::Extended(scan::kDelete)},
      {U"Up", Key::Extended(scan::kUp)},
      {U"Dn", Key::Extended(scan::kDown)},
      {U"F1", Key::Extended(scan::kF1)},
      {U"PgUp", Key::Extended(scan::kPageUp)},
      {U"?", Key::Extended(scan::kUnknown)},
      {U"Bs", Key::Char(ascii::kBackspace)},
      {U"Rub", Key::Char(127)},
      {U"Esc", Key::Char(ascii::kEscape)},
      {U"Enter", Key::Char(ascii::kEnter)},
      {U"C", Key::Char(ascii::kCtrlC)},
      {U"Tab", Key::Char(ascii::kTab)},
      {U"LF", Key::Char(10)},
      {U"^A", Key::Char(1)},
      {U"Nul", Key::Char(0)},
      {U"C1", Key::Char(0x85)},
      {U"Sur", Key::Char(0xD800)},
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != U'{') {
      keys.push_back(Key::Char(script[i]));
      continue;
    }
    // Each opening brace in a script needs its closing one. With {Del} starting at index 3, close
    // is 7 and the name is the 3 characters from index 4.
    const std::size_t close = script.find(U'}', i);
    const std::u32string name = script.substr(i + 1, close - i - 1);
    bool found = false;
    for (const Named& n : named) {
      if (n.name == name) {
        keys.push_back(n.key);
        found = true;
      }
    }
    if (!found) ADD_FAILURE() << "unknown key name in script";
    // The loop's own increment then steps past the closing brace.
    i = close;
  }
  return keys;
}

// One letter per key: e Edited, b Bell, n Entered, k Break.
std::string ApplyAll(AnswerEditor& editor, const std::vector<Key>& keys) {
  std::string outcomes;
  for (const Key& key : keys) {
    switch (editor.Apply(key)) {
      case Outcome::Edited:
        outcomes += 'e';
        break;
      case Outcome::Bell:
        outcomes += 'b';
        break;
      case Outcome::Entered:
        outcomes += 'n';
        break;
      case Outcome::Break:
        outcomes += 'k';
        break;
    }
  }
  return outcomes;
}

struct EditCase {
  std::u32string script;
  std::string text;  // UTF-8
  // Counted in code points, not bytes: the case ending in U+1F600 stands at 2 after 6 bytes of
  // UTF-8.
  std::size_t position;
  bool insert;
  std::string outcomes;
};

// In abc{L}{L}{I}xy the position goes from 3 back to 1, then x and y are inserted there, which
// gives axybc with the position at 3.
TEST(AnswerEditor, AppliesKeyScripts) {
  const EditCase cases[] = {
      {U"", "", 0, false, ""},
      {U"abc", "abc", 3, false, "eee"},
      // Overtype by default, insert after Ins.
      {U"abc{H}x", "xbc", 1, false, "eeeee"},
      {U"abc{H}{I}x", "xabc", 1, true, "eeeeee"},
      {U"abc{L}{L}{I}xy", "axybc", 3, true, "eeeeeeee"},
      // Deleting.
      {U"abc{L}{Bs}", "ac", 1, false, "eeeee"},
      {U"abc{L}{Rub}", "ac", 1, false, "eeeee"},
      {U"abc{L}{Del}", "ab", 2, false, "eeeee"},
      {U"abc{H}{Del}", "bc", 0, false, "eeeee"},
      {U"{Bs}", "", 0, false, "b"},
      {U"ab{Del}", "ab", 2, false, "eeb"},
      // Moving; Right at the end adds a blank.
      {U"{L}", "", 0, false, "b"},
      {U"a{R}{R}", "a  ", 3, false, "eee"},
      {U"ab{H}{R}", "ab", 1, false, "eeee"},
      {U"abc{H}{E}", "abc", 3, false, "eeeee"},
      {U"abc{L}{Esc}", "", 0, false, "eeeee"},
      {U"abc{Esc}x", "x", 1, false, "eeeee"},
      // Backspace, Del and typing keep insert mode; moving keys, Esc and Enter end it.
      {U"abc{L}{L}{I}{Bs}{Del}", "c", 0, true, "eeeeeeee"},
      {U"a{I}{L}", "a", 0, false, "eee"},
      {U"a{I}{R}", "a ", 2, false, "eee"},
      {U"a{I}{H}", "a", 0, false, "eee"},
      {U"a{H}{I}{E}", "a", 1, false, "eeee"},
      {U"a{I}{Esc}", "", 0, false, "eee"},
      {U"ab{I}{Enter}", "ab", 2, false, "eeen"},
      {U"{I}{I}", "", 0, false, "ee"},
      // A refused key changes nothing, not even insert mode.
      {U"{I}{L}", "", 0, true, "eb"},
      {U"a{I}{Up}{Dn}{F1}{PgUp}{?}", "a", 1, true, "eebbbbb"},
      {U"a{Tab}{LF}{^A}{Nul}{C1}{Sur}", "a", 1, false, "ebbbbbb"},
      // Ctrl+C breaks at once and leaves the answer as it stands.
      {U"12{C}", "12", 2, false, "eek"},
      {U"1{I}{C}", "1", 1, true, "eek"},
      // Characters are code points, whatever their UTF-8 length.
      {U"\u00e9\u20ac{L}\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80", 2, false, "eeee"},
      {U"\u00e9\u20ac{H}{Del}", "\xe2\x82\xac", 0, false, "eeee"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "script #" << (&c - cases));
    AnswerEditor editor;
    EXPECT_EQ(ApplyAll(editor, Script(c.script)), c.outcomes);
    EXPECT_EQ(editor.TextUtf8(), c.text);
    EXPECT_EQ(editor.Position(), c.position);
    EXPECT_EQ(editor.InsertMode(), c.insert);
  }
}

class FullAnswer : public testing::Test {
 protected:
  // Typing the digits in turn makes a shifted or lost character visible. A failed ASSERT here also
  // keeps the test body from running on an answer that is not full.
  void SetUp() override {
    for (std::size_t i = 0; i < AnswerEditor::kMaxLength; ++i) {
      ASSERT_EQ(editor.Apply(Key::Char(static_cast<char32_t>(U'0' + i % 10))), Outcome::Edited)
          << i;
    }
  }
  AnswerEditor editor;
};

// All three keys would lengthen the answer, Right included, since at the end it adds a blank.
TEST_F(FullAnswer, The256thCharacterRingsAndIsDropped) {
  EXPECT_EQ(editor.Text().size(), 255u);
  EXPECT_EQ(ApplyAll(editor, Script(U"x{R}\u20ac")), "bbb");
  EXPECT_EQ(editor.Text().size(), 255u);
  EXPECT_EQ(editor.Position(), 255u);
}

// Home and x replace the 0 in place. In insert mode the first y would make 256 characters and
// rings; Backspace then removes the x, leaving 254, so the second y fits and the text starts y123.
TEST_F(FullAnswer, OvertypeStillWorksInsertDoesNot) {
  EXPECT_EQ(ApplyAll(editor, Script(U"{H}x{I}y{Bs}y")), "eeebee");
  EXPECT_EQ(editor.Text().size(), 255u);
  EXPECT_EQ(editor.TextUtf8().substr(0, 4), "y123");
  EXPECT_EQ(editor.Position(), 1u);
}

}  // namespace
}  // namespace nebula
