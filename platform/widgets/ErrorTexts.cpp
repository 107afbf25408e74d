/*
 * Builds the text of a message box from a caught exception. FailureText obtains the message and
 * returns it unchanged for the two kinds already written for the user; otherwise Sentence picks a
 * Hungarian sentence by the exception's dynamic type. Database failures go further:
 * DatabaseSentence matches the beginning of the message against a table, NameAfter cuts out the
 * name and Fill puts it into the sentence. WithReason sets a message of the caller in front of
 * that result. Nothing is kept between calls.
 */
#include "platform/widgets/ErrorTexts.h"

#include <array>

#include "platform/dataset/DatabaseError.h"
#include "platform/imaging/Graphic.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/ZipFile.h"
#include "platform/widgets/Mask.h"

namespace {

// "a" or "az" before a name, by its first letter (names of tables and files start with one).
std::u16string_view Article(std::u16string_view name) {
  // An empty name falls through to "a".
  static constexpr std::u16string_view kVowels = u"aáeéiíoóöőuúüűAÁEÉIÍOÓÖŐUÚÜŰ";
  return !name.empty() && kVowels.find(name.front()) != std::u16string_view::npos ? u"az" : u"a";
}

// What a database failure's context says it was doing, in the dataset components' English
// words, and the sentence for it; {a} is the article, {n} the name that follows the words.
struct DatabaseContext {
  // The words end with a space, so the name starts directly after them in the message.
  std::u16string_view words;
  std::u16string_view sentence;
};

// The array size must equal the number of rows. A surplus element would have empty words, which
// every message starts with, and would produce an empty sentence. No row's words begin another
// row's words, so the order of the rows does not decide a match.
constexpr std::array<DatabaseContext, 19> kDatabaseContexts{{
    {u"Opening table ", u"Nem nyitható meg {a} {n} tábla (állománya: {n}.qdbt)."},
    {u"Opening QarnuDB table ", u"Nem nyitható meg {a} {n} tábla (állománya: {n}.qdbt)."},
    {u"Opening QarnuDB detail table ", u"Nem nyitható meg {a} {n} tábla (állománya: {n}.qdbt)."},
    {u"Opening database ", u"Nem nyitható meg az adatbázis ({n})."},
    {u"Writing record to dataset ", u"Nem tárolhatók az adatok ({n})."},
    {u"Appending record to dataset ", u"Nem vehető fel új rekord ({n})."},
    {u"Inserting record into dataset ", u"Nem vehető fel új rekord ({n})."},
    {u"Emptying table ", u"Nem üríthető ki {a} {n} tábla."},
    {u"Locking table ", u"Nem zárolható {a} {n} tábla."},
    {u"Unlocking table ", u"Nem oldható fel {a} {n} tábla zárolása."},
    {u"Creating table ", u"Nem hozható létre {a} {n} tábla."},
    {u"Deleting table ", u"Nem törölhető {a} {n} tábla."},
    {u"Renaming table ", u"Nem nevezhető át {a} {n} tábla."},
    {u"Altering table ", u"Nem alakítható át {a} {n} tábla."},
    {u"Creating index ", u"Nem hozható létre {a} {n} index."},
    {u"Updating index ", u"Nem frissíthető {a} {n} index."},
    {u"Deleting index ", u"Nem törölhető {a} {n} index."},
    {u"Importing from file ", u"Nem sikerült a beolvasás ({n})."},
    {u"Exporting from ", u"Nem sikerült a kiírás."},
}};

// The name right after the context's words: quoted, or up to the next space or colon.
std::u16string NameAfter(std::u16string_view rest) {
  if (!rest.empty() && rest.front() == u'"') {
    // In "\"T_torzs\": Cannot open" the closing quote is at 8, so 7 characters are taken from
    // index 1. Without a closing quote the whole remainder is the name.
    const std::size_t end = rest.find(u'"', 1);
    return std::u16string(rest.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1));
  }
  // "Irsz: Table is locked" gives "Irsz". An unquoted name ends at its first space; if there is
  // neither space nor colon, all of the text is taken.
  return std::u16string(rest.substr(0, rest.find_first_of(u" :")));
}

// Inserted names are not scanned again, so braces inside a name come out as they are. A sentence
// may use {n} twice or leave both marks out.
std::u16string Fill(std::u16string_view sentence, std::u16string_view name) {
  std::u16string text;
  for (std::size_t i = 0; i < sentence.size(); ++i) {
    if (sentence.substr(i, 3) == u"{a}") {
      text += Article(name);
      // Two steps here and one from the loop pass over the three characters of the mark.
      i += 2;
    } else if (sentence.substr(i, 3) == u"{n}") {
      text += name;
      i += 2;
    } else {
      text += sentence[i];
    }
  }
  return text;
}

std::u16string DatabaseSentence(std::u16string_view message) {
  for (const DatabaseContext& context : kDatabaseContexts)
    if (message.starts_with(context.words))
      return Fill(context.sentence, NameAfter(message.substr(context.words.size())));
  // Reached when the message starts with none of the known words, as "Record not found" does.
  return u"Hiba történt az adatbázis használata közben.";
}

// The Hungarian sentence of a failure by its kind; the most specific kind first.
std::u16string Sentence(const std::exception& failure, std::u16string_view message) {
  // The pointer form of dynamic_cast gives null for another type instead of throwing, so the tests
  // can be tried one after another. A new kind must stand before any of its base classes, or the
  // base's sentence would be used for it.
  if (dynamic_cast<const EDatabaseError*>(&failure)) return DatabaseSentence(message);
  if (dynamic_cast<const EInvalidGraphic*>(&failure))
    return u"A kép nem olvasható be: az állomány nem ismert formájú vagy sérült kép.";
  if (dynamic_cast<const EZipException*>(&failure)) return u"Hiba történt a tömörítvény kezelése közben.";
  if (dynamic_cast<const EConvertError*>(&failure)) return u"A megadott érték nem értelmezhető.";
  if (dynamic_cast<const EFCreateError*>(&failure)) return u"Nem hozható létre az állomány.";
  if (dynamic_cast<const EFOpenError*>(&failure)) return u"Nem nyitható meg az állomány.";
  if (dynamic_cast<const EReadError*>(&failure)) return u"Nem olvasható az állomány.";
  if (dynamic_cast<const EWriteError*>(&failure)) return u"Nem írható az állomány.";
  if (dynamic_cast<const EStreamError*>(&failure) || dynamic_cast<const EInOutError*>(&failure) ||
      dynamic_cast<const EOSError*>(&failure))
    return u"Hiba történt egy állomány vagy mappa elérése közben.";
  if (dynamic_cast<const EOutOfMemory*>(&failure)) return u"Elfogyott a memória.";
  if (dynamic_cast<const EIntError*>(&failure) || dynamic_cast<const EMathError*>(&failure))
    return u"Hiba történt egy számítás közben.";
  // Also the answer for standard exceptions outside these kinds, such as std::bad_alloc, which is
  // not an EOutOfMemory.
  return u"Váratlan hiba történt a program működésében.";
}

}  // namespace

std::u16string FailureText(const std::exception& failure) {
  const auto* exception = dynamic_cast<const Exception*>(&failure);
  // The program's own exceptions carry UTF-16 text; for others what() is converted as UTF-8.
  const std::u16string message = exception != nullptr ? exception->Message() : Utf8ToUtf16(failure.what());
  // This must come before Sentence, which would otherwise put a second sentence before a text
  // already meant for the user.
  if (dynamic_cast<const EUserMessage*>(&failure) || dynamic_cast<const EDBEditError*>(&failure)) return message;
  const std::u16string sentence = Sentence(failure, message);
  // With no message there is no line break left hanging after the sentence.
  return message.empty() ? sentence : sentence + u"\n" + message;
}

std::u16string WithReason(std::u16string_view message, const std::exception& failure) {
  return std::u16string(message) + u"\n" + FailureText(failure);
}
