/*
 * Checks the phone row. statusText picks the first matching rule from a three-field State. A row
 * reads its state through one callback and opens the sheet through the other, and it reads the
 * state again on refresh.
 */
#include "Ulmar_Kovel/Phone/RevurPhoneRow.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ulmar;

// A false first field wins over everything; then a true second field wins over any device count;
// only then does the count choose between the count text and the not-linked text.
TEST(RevurPhoneRow, StatusTextFirstMatchWins) {
    struct Case {
        RevurPhoneRow::State state;
        const char* text;
    };
    const Case cases[] = {
        {{false, true, 3}, "Связь выключена"},
        {{true, true, 3}, "Молчит: за этот Mac говорит Ulmar Vesko"},
        {{true, false, 2}, "Включена, телефонов: 2"},
        {{true, false, 0}, "Включена, телефон ещё не связан"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RevurPhoneRow::statusText(c.state).toStdString(), c.text);
}

TEST(RevurPhoneRow, TheButtonOpensTheSheetOnlyWhenThereIsOne) {
    // With empty callbacks the row shows the off text and disables its button.
    RevurPhoneRow bare({}, {});
    EXPECT_EQ(bare.status->text(), "Связь выключена");
    EXPECT_FALSE(bare.configureButton->isEnabled());

    RevurPhoneRow::State state{true, false, 1};
    int opened = 0;
    // The state lambda captures by reference, so the change below shows after refresh.
    RevurPhoneRow row([&] { return state; }, [&] { ++opened; });
    EXPECT_EQ(row.status->text(), "Включена, телефонов: 1");
    row.configureButton->click();
    EXPECT_EQ(opened, 1);
    state.devices = 0;
    row.refresh();
    EXPECT_EQ(row.status->text(), "Включена, телефон ещё не связан");
}
