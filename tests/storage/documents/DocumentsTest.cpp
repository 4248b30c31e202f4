/*
 * Checks how four kinds of document turn the bytes of a file into their field and back, and what
 * they give for empty or unreadable content. Opening, saving, closing and renaming all report
 * through a callback, so each test waits for it before it looks at the result. The fixture
 * supplies a fresh local folder D for the files. The last test needs no files: it sorts list
 * entries by name and by date.
 */
#include <algorithm>

#include "../StorageTestSupport.h"
#include "platform/files/Document.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/documents/NotepadDocument.h"
#include "storage/documents/TextFileDoc.h"
#include "support/WaitFor.h"

namespace {

using DocumentsTest = StorageTest;

// The callback writes to this function's locals, so the wait must end before the return. If no
// answer comes in five seconds, the test is marked as failed and the result is false.
bool openAndWait(const std::shared_ptr<platform::Document>& doc) {
    bool done = false, ok = false;
    doc->openWithCompletion([&](bool r) {
        ok = r;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, 5000));
    return ok;
}

// Saves to the document's own path as a new file, so the file need not exist beforehand. It waits
// in the same way as openAndWait.
bool saveAndWait(const std::shared_ptr<platform::Document>& doc) {
    bool done = false, ok = false;
    doc->saveToURL(doc->fileURL(), platform::Document::SaveOperation::ForCreating, [&](bool r) {
        ok = r;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, 5000));
    return ok;
}

TEST_F(DocumentsTest, EmptyFilesAndEmptyContents) {
    const QString empty = D + "/empty";
    writeFile(empty, "");
    auto data = std::make_shared<DataFileDoc>(empty);
    auto array = std::make_shared<ArrayFileDoc>(empty);
    auto text = std::make_shared<TextFileDoc>(empty);
    auto note = std::make_shared<NotepadDocument>(empty);
    for (const std::shared_ptr<platform::Document>& d :
         std::initializer_list<std::shared_ptr<platform::Document>>{data, array, text, note})
        ASSERT_TRUE(openAndWait(d));
    // The same empty file means something different to each kind: no data, no array, but a real
    // empty text for the other two. isEmpty() is also true for a null QString, hence the extra
    // isNull() checks.
    EXPECT_TRUE(data->docData.isNull());
    EXPECT_FALSE(array->docArray.isValid());
    EXPECT_TRUE(!text->docText.isNull() && text->docText.isEmpty());
    EXPECT_TRUE(!note->documentText.isNull() && note->documentText.isEmpty());

    auto savedArray = std::make_shared<ArrayFileDoc>(D + "/a.hdr");
    savedArray->docArray = QVariantList{};
    ASSERT_TRUE(saveAndWait(savedArray));
    auto reread = std::make_shared<ArrayFileDoc>(D + "/a.hdr");
    ASSERT_TRUE(openAndWait(reread));
    // An empty list is not written as such: it comes back as a list with one empty string.
    EXPECT_EQ(reread->docArray.toList(), QVariantList{QString("")}) << "other devices read [\"\"]";

    auto emptyNote = std::make_shared<NotepadDocument>(D + "/n.dtf");
    // No text was ever set, so the saved file gets the standard words instead of staying empty.
    ASSERT_TRUE(saveAndWait(emptyNote));
    EXPECT_EQ(readFile(D + "/n.dtf"), "New Note");
}

TEST_F(DocumentsTest, TextsRoundTripAndBadBytesGiveNone) {
    auto note = std::make_shared<NotepadDocument>(D + "/n.dtf");
    note->documentText = "Grüße";
    ASSERT_TRUE(saveAndWait(note));
    EXPECT_EQ(readFile(D + "/n.dtf"), QString("Grüße").toUtf8());
    auto back = std::make_shared<NotepadDocument>(D + "/n.dtf");
    ASSERT_TRUE(openAndWait(back));
    EXPECT_EQ(back->documentText, "Grüße");

    // 0xFF and 0xFE never occur in UTF-8. The opening still succeeds, and the null text is the
    // only sign of the trouble, unlike the empty text an empty file gives.
    writeFile(D + "/bad.txt", QByteArray("\xff\xfe\x80", 3));
    auto text = std::make_shared<TextFileDoc>(D + "/bad.txt");
    ASSERT_TRUE(openAndWait(text));
    EXPECT_TRUE(text->docText.isNull());

    writeFile(D + "/bad.hdr", "not an archive");
    auto array = std::make_shared<ArrayFileDoc>(D + "/bad.hdr");
    ASSERT_TRUE(openAndWait(array));
    EXPECT_FALSE(array->docArray.isValid());
}

TEST_F(DocumentsTest, CloseWritesNothing) {
    // The length is given because the first byte is zero; without it QByteArray would stop there
    // and hold nothing.
    writeFile(D + "/x.ddr", QByteArray("\x00\xff", 2));
    auto doc = std::make_shared<NotepadDocument>(D + "/x.ddr");
    ASSERT_TRUE(openAndWait(doc));
    doc->documentText = "changed";
    bool closed = false;
    doc->closeWithCompletion([&](bool) { closed = true; });
    ASSERT_TRUE(waitFor([&] { return closed; }, 5000));
    // The edited text is dropped on closing, so a caller that wants to keep it must save first.
    EXPECT_EQ(readFile(D + "/x.ddr"), QByteArray("\x00\xff", 2));
}

TEST_F(DocumentsTest, RenameRoute) {
    writeFile(D + "/a.dtf", "note");
    auto doc = std::make_shared<NotepadDocument>(D + "/a.dtf");
    bool done = false, ok = false;
    StorageDocument::Error error;
    doc->renameICloudUIDocumentToNewName("b.dtf", [&](bool r, const StorageDocument::Error& e) {
        ok = r;
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 5000));
    EXPECT_TRUE(ok);
    EXPECT_EQ(readFile(D + "/b.dtf"), "note");

    auto missing = std::make_shared<TextFileDoc>(D + "/missing.txt");
    // Reset, or the second wait would end at once on the answer to the first rename. ok is still
    // true from there, so false below can only come from the new callback.
    done = false;
    missing->renameICloudUIDocumentToNewName("c.txt", [&](bool r, const StorageDocument::Error& e) {
        ok = r;
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 5000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.domain, "com.example.error");
    EXPECT_EQ(error.code, 500);
}

TEST_F(DocumentsTest, ListEntriesSort) {
    std::vector<FileInformation> list(3);
    list[0].name = "a.hdr";
    list[0].updated = QDateTime::fromSecsSinceEpoch(100);
    list[1].name = "B.hdr";
    list[2].name = "c.hdr";
    list[2].updated = QDateTime::fromSecsSinceEpoch(200);
    // The compare functions return a number below zero when the first entry comes first, while
    // std::sort wants a bool.
    std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.compareByName(y) < 0; });
    // Case counts: the code of "B" (66) is lower than that of "a" (97), so B.hdr leads.
    EXPECT_EQ(list[0].name, "B.hdr");
    std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.compareByDate(y) < 0; });
    // Dates sort newest first: 200, then 100, then the entry without a date.
    EXPECT_EQ(list[0].name, "c.hdr");
    EXPECT_EQ(list[2].name, "B.hdr") << "a missing date sorts last";
}

}  // namespace
