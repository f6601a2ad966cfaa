// The unsaved note: shown while the table is changed, below every other note.
#include <gtest/gtest.h>

#include "platform/terminal/console.h"
#include "share/screen/notes.h"
#include "share/screen/unsaved_note.h"

namespace {

TEST(UnsavedNote, ShownWhileChangedAndBelowEveryOtherNote) {
    con::reset();
    con::textmode(con::C4350);
    notes::reset();
    update_unsaved_note(true);
    ASSERT_EQ(notes::winner(), notes::UNSAVED);
    for (int k = 0; k < notes::UNSAVED; ++k) {
        const auto kind = static_cast<notes::Kind>(k);
        notes::show(kind, {"", "other", ""});
        EXPECT_EQ(notes::winner(), kind) << k;
        notes::clear(kind);
    }
    EXPECT_EQ(notes::winner(), notes::UNSAVED);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'U');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT + 16, 9).ch, 0xC4) << "the dash in the PC set";
    update_unsaved_note(false);
    EXPECT_FALSE(notes::winner().has_value());
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, ' ');
}

}  // namespace

namespace {

// Without sound the no-sound note stands all along: the unsaved note takes
// its last row instead of never showing.
TEST(UnsavedNote, SharesThePanelWithTheOtherStandingNotes) {
    con::reset();
    con::textmode(con::C4350);
    notes::reset();
    show_no_sound_note();
    update_unsaved_note(true);
    EXPECT_EQ(notes::winner(), notes::NO_SOUND);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'N');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'U');
    notes::show(notes::SAVED, {"", "Saved", ""});
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, ' ') << "other notes keep the panel whole";
    notes::clear(notes::SAVED);
    notes::show(notes::ALSO_OPEN, {"", "Also open in tonegrid 7", ""});
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 8).ch, 'A') << "three standing notes fill the rows";
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'N');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'U');
    notes::clear(notes::ALSO_OPEN);
    update_unsaved_note(false);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 8).ch, ' ');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'N');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, ' ');
}

}  // namespace

namespace {

// The line of the channel under the keyboard cursor stands as long as the
// cursor does: decoded tones and alerts cover it, and the unsaved note
// shares the panel with it rather than never showing.
TEST(ChannelLine, StandsBelowDecodedTonesAndBesideTheUnsavedNote) {
    con::reset();
    con::textmode(con::C4350);
    notes::reset();
    notes::show(notes::CHANNEL, {"", "Ch 12  NFM  TSQL 114.8", ""});
    update_unsaved_note(true);
    EXPECT_EQ(notes::winner(), notes::CHANNEL);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'C');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'U');
    notes::show(notes::TONES, {"Tornado Warning", "until 00:30", "048113"});
    EXPECT_EQ(notes::winner(), notes::TONES);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 8).ch, 'T');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, '0') << "the alert keeps all three rows";
    notes::clear(notes::TONES);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).ch, 'C');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'U');
}

}  // namespace
