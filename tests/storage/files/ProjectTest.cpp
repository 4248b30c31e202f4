// Report headers: the project and company lines from the chosen vCard contacts, their
// fields kept on one line, and what a refused or missing contact leaves out.
#include <QFile>
#include <gtest/gtest.h>

#include "support/desktop/FakeWallClock.h"
#include "support/files/TempDataDir.h"
#include "platform/desktop/ContactStore.h"
#include "platform/Defaults.h"
#include "storage/files/Project.h"

namespace {

QString fixture() { return QStringLiteral(QUORVEX_TEST_FIXTURES "/contacts.vcf"); }

// The smallest contact that still gives a line: no names and no address, so the effect of the note
// can be seen alone.
platform::Contact orgOnly(const QString& note = {}) {
    platform::Contact c;
    c.organizationName = "ACME";
    c.note = note;
    return c;
}

TEST(VCardTest, ReadsFoldedEscapedAndQuotedPrintableCards) {
    QFile f(fixture());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto cards = platform::ContactStore::parseVCards(f.readAll());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].identifier, "proj-1");
    EXPECT_EQ(cards[0].familyName, "Doe");
    EXPECT_EQ(cards[0].givenName, "Jane");
    EXPECT_EQ(cards[0].organizationName, "ACME Acoustics");
    ASSERT_EQ(cards[0].postalAddresses.size(), 1u);
    // The parser keeps the line break in the street; it is the report line that later turns it
    // into a space.
    EXPECT_EQ(cards[0].postalAddresses[0].street, "12 Main St\nUnit 4");
    EXPECT_EQ(cards[0].postalAddresses[0].country, "USA");
    EXPECT_EQ(cards[0].note, "Site survey, east wing continued");
    // The header test below chooses its company by this identifier, so the two must change
    // together.
    EXPECT_EQ(cards[1].identifier, "vcard:2");
    EXPECT_EQ(cards[1].familyName, QString::fromUtf8("Müller"));
    EXPECT_EQ(cards[1].givenName, QString::fromUtf8("Jörg"));
}

TEST(ProjectLineTest, FieldsNotesAndLineBreaks) {
    // Each field ends with a tab, the last one too, and the newline follows. Empty names and a
    // missing address add no fields.
    EXPECT_EQ(Project::reportLineForContact("Project", orgOnly()), "Project\tACME\t\n");
    struct Case {
        int noteLength;
        // Notes are cut at 80 characters: 81 become 80, while 80 and 79 stay whole. With length 0
        // the note's field goes entirely, tab included, so the line has one tab less.
        int kept;
    } cases[] = {{81, 80}, {80, 80}, {79, 79}, {2, 2}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        const QString line = Project::reportLineForContact("Project", orgOnly(QString(c.noteLength, 'n')));
        const QString expected = c.kept ? "Project\tACME\t" + QString(c.kept, 'n') + "\t\n" : "Project\tACME\t\n";
        EXPECT_EQ(line, expected) << c.noteLength;
    }
    platform::Contact c = orgOnly("tab\there\nline two\r\n");
    c.givenName = "Jane";
    c.postalAddresses.push_back({"12 Main St\nUnit 4", "Springfield", "", "62701", "USA"});
    const QString line = Project::reportLineForContact("Company", c);
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    // Breaks and tabs inside a field become a space, and the line end closing the note vanishes.
    // The empty state keeps its tab, so 62701 stays in its column once there is an address; the
    // missing family name has none.
    EXPECT_EQ(line, "Company\tACME\tJane\t12 Main St Unit 4\tSpringfield\t\t62701\tUSA\ttab here line two\t\n");
    // The header carries the note as the project page shows it: a line end goes, no letter.
    EXPECT_EQ(Project::reportLineForContact("Project", orgOnly("Main hall\n")), "Project\tACME\tMain hall\t\n");
    EXPECT_EQ(Project::reportLineForContact("Project", orgOnly("Main hall")), "Project\tACME\tMain hall\t\n");
}

TEST(ProjectHeaderTest, LinesFollowTheSwitchesAndTheAccess) {
    TempDataDir dir;
    FakeWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    platform::Defaults& d = platform::Defaults::standard();
    d.setBool("showProject", true);
    d.setString("projectID", "proj-1");
    d.setBool("showCompany", true);
    d.setString("companyID", "vcard:2");

    // Refused: the chosen file cannot be read.
    platform::ContactStore::setVCardFile(dir.file("gone.vcf"));
    QString header = Project::reportHeaderStringForType("SPL Report");
    EXPECT_EQ(header.count('\n'), 1);
    // The newline is cut off before splitting; left in, it would make the last field 37 characters
    // long instead of 36.
    QStringList fields = header.chopped(1).split('\t');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[0], "SPL Report");
    EXPECT_EQ(fields[4].size(), 36);  // the install's UUID
    // A second call with another title must give the same UUID.
    EXPECT_EQ(Project::reportHeaderStringForType("x").split('\t')[4].chopped(1), fields[4]);

    platform::ContactStore::setVCardFile(fixture());
    header = Project::reportHeaderStringForType("SPL Report");
    const QStringList lines = header.split('\n');
    ASSERT_EQ(lines.size(), 4);  // three lines and the empty rest
    EXPECT_TRUE(lines[1].startsWith("Project\tACME Acoustics\tJane\tDoe\t12 Main St Unit 4\t"));
    // This contact has no address, so the line ends after the names.
    EXPECT_EQ(lines[2], QString::fromUtf8("Company\tOrg Only\tJörg\tMüller\t"));

    d.setBool("showProject", false);
    // The company switch stays on, but no card has this identifier; the project still has a valid
    // one, but its switch is off. Either is enough to leave the line out.
    d.setString("companyID", "nobody");
    EXPECT_EQ(Project::reportHeaderStringForType("x").count('\n'), 1);
    EXPECT_TRUE(Project::projectReportString().isNull());
    EXPECT_TRUE(Project::companyReportString().isNull());
}

}  // namespace
