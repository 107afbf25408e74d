/*
 * Checks the complete texts FailureText and WithReason give, line breaks included. The first test
 * runs a table of failures: each row makes its exception on demand and the result is compared with
 * the expected string. The second puts a program message before a failure, so three lines come
 * out. Changing a Hungarian sentence in the implementation means changing the expected text here
 * as well.
 */
#include "platform/widgets/ErrorTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/dataset/DatabaseError.h"
#include "platform/imaging/Graphic.h"
#include "platform/widgets/Mask.h"

namespace {

// One row: a maker of the failure and the full text expected for it.
struct Case {
  // A maker is used because the rows hold different exception types. The pointer to std::exception
  // keeps the dynamic type that FailureText examines, and the virtual destructor lets it be
  // deleted through the base.
  std::function<std::unique_ptr<std::exception>()> make;
  std::u16string expected;
};

// E has to be constructible from a UTF-16 string; std::bad_alloc is not, so its row supplies a
// lambda of its own.
template <typename E>
std::function<std::unique_ptr<std::exception>()> Raised(std::u16string message) {
  // The message is captured by value because the lambda runs after the parameter is gone.
  return [message] { return std::make_unique<E>(message); };
}

TEST(ErrorTextsTest, AHungarianSentenceSaysWhatFailedAndTheOriginalTextFollows) {
  const Case cases[] = {
      // The table and its file are named, whichever way the context quotes the name.
      {Raised<EDatabaseError>(u"Opening table \"T_torzs\": Cannot open table. No write access to file /x/T_torzs.qdbt"),
       u"Nem nyitható meg a T_torzs tábla (állománya: T_torzs.qdbt).\n"
       u"Opening table \"T_torzs\": Cannot open table. No write access to file /x/T_torzs.qdbt"},
      {Raised<EDatabaseError>(u"Emptying table Irsz: Table is locked"),
       u"Nem üríthető ki az Irsz tábla.\nEmptying table Irsz: Table is locked"},
      {Raised<EDatabaseError>(u"Writing record to dataset tbl_K_data: Disk full"),
       u"Nem tárolhatók az adatok (tbl_K_data).\nWriting record to dataset tbl_K_data: Disk full"},
      {Raised<EDatabaseError>(u"Record not found"),
       u"Hiba történt az adatbázis használata közben.\nRecord not found"},
      {Raised<EInvalidGraphic>(u"JPEG error: Not a JPEG file: starts with 0x74 0x68"),
       u"A kép nem olvasható be: az állomány nem ismert formájú vagy sérült kép.\n"
       u"JPEG error: Not a JPEG file: starts with 0x74 0x68"},
      {Raised<EConvertError>(u"'12a,5' is not a valid integer value"),
       u"A megadott érték nem értelmezhető.\n'12a,5' is not a valid integer value"},
      {Raised<EFCreateError>(u"Cannot create file \"/ro/a.csv\""),
       u"Nem hozható létre az állomány.\nCannot create file \"/ro/a.csv\""},
      {Raised<EInOutError>(u"Cannot change to the folder /x"),
       u"Hiba történt egy állomány vagy mappa elérése közben.\nCannot change to the folder /x"},
      {Raised<EIntOverflow>(u"Integer overflow"), u"Hiba történt egy számítás közben.\nInteger overflow"},
      {Raised<EListError>(u"List index out of bounds"),
       u"Váratlan hiba történt a program működésében.\nList index out of bounds"},
      {[] { return std::make_unique<std::bad_alloc>(); },
       u"Váratlan hiba történt a program működésében.\nstd::bad_alloc"},
      // What the program already wrote for the user stands alone.
      {Raised<EUserMessage>(u"Nincs katalógus ebben a mappában !"), u"Nincs katalógus ebben a mappában !"},
      {Raised<EDBEditError>(u"Ár: a beírt érték („1,5”) nem tárolható !\n'1,5' is not a valid integer value"),
       u"Ár: a beírt érték („1,5”) nem tárolható !\n'1,5' is not a valid integer value"},
  };
  // A mismatch does not stop the loop, so one run reports all failing rows.
  for (const Case& c : cases) {
    const std::unique_ptr<std::exception> failure = c.make();
    // Passing the object by reference to its base avoids a copy that would cut it down to
    // std::exception.
    EXPECT_EQ(FailureText(*failure), c.expected);
  }
}

TEST(ErrorTextsTest, TheProgramsMessageKeepsItsPlaceAndTheReasonFollows) {
  // "K_data" starts with a consonant, hence the article "a"; the "Irsz" row above covers "az".
  EXPECT_EQ(WithReason(u"Hiba történt !!!", EDatabaseError(u"Locking table K_data: Table is locked")),
            u"Hiba történt !!!\nNem zárolható a K_data tábla.\nLocking table K_data: Table is locked");
}

}  // namespace
