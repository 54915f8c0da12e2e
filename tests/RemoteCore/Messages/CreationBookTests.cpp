/*
 * Checks CreationBook, which allows one pending creation at a time, each begun with a ticket and
 * numbered from 1 upward. begin refuses while a creation is pending, and finish succeeds only for
 * the pending number. take and clear end the pending creation without finishing it, and the
 * counter keeps increasing either way.
 */
#include "RemoteCore/Messages/CreationBook.h"

#include <gtest/gtest.h>
#include <string>

using namespace ulmar;

TEST(CreationBook, OneCreationAtATimeNumberedInOrder) {
    CreationBook<std::string> book;
    EXPECT_FALSE(book.isBusy());
    EXPECT_EQ(book.begin("A"), 1);
    EXPECT_TRUE(book.isBusy());
    EXPECT_EQ(book.begin("B"), std::nullopt);
    EXPECT_EQ(book.pending()->ticket, "A") << "a refused creation changes nothing";
    // A number other than the pending one is refused and leaves the creation pending.
    EXPECT_FALSE(book.finish(2));
    EXPECT_TRUE(book.finish(1));
    EXPECT_FALSE(book.isBusy());
    EXPECT_FALSE(book.finish(1)) << "an answer to an ended creation";
    EXPECT_EQ(book.begin("C"), 2);
}

TEST(CreationBook, TakingAndClearing) {
    CreationBook<std::string> book;
    EXPECT_EQ(book.take(), std::nullopt);
    auto number = book.begin("A");
    EXPECT_EQ(book.take(), "A");
    EXPECT_FALSE(book.isBusy());
    // Once taken, that creation's number no longer finishes anything.
    EXPECT_FALSE(book.finish(*number));

    book.begin("B");
    book.clear();
    EXPECT_FALSE(book.isBusy());
    // B took number 2 before clear, so C gets 3.
    EXPECT_EQ(book.begin("C"), 3) << "numbers are never reused";
    EXPECT_EQ(book.last(), 3);
}

TEST(CreationError, WhichAnswersEndACreation) {
    EXPECT_EQ(CreationError::notConnected, "create: the terminal host is not connected");
    for (const char* ends :
         {"create: anything", "create: ", "herdr: socket closed", "no such herdr terminal",
          "unknown op brenn.herdr.open", "unknown op brenn.herdr.new"})
        EXPECT_TRUE(CreationError::concernsCreation(ends)) << ends;
    for (const char* stays : {"herdr kill: gone", "Create: x", "no such herdr terminal.", "",
                              "unknown op brenn.herdr.kill", "unknown op brenn.herdr.agents",
                              "unknown op brenn.herdr.new ", "herdr:x"})
        EXPECT_FALSE(CreationError::concernsCreation(stays)) << stays;
}
