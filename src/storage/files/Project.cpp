/*
 * Builds the text that heads a tab-separated report: one line about the report itself, then up to
 * two lines for contacts chosen in the settings. The settings supply a switch and an identifier,
 * one shared store object supplies the contact, and the formatting turns it into a line. A null
 * string stands for no line, so the header simply appends both results.
 */
#include "storage/files/Project.h"

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/WallClock.h"
#include "storage/StorageSettingKeys.h"
#include "storage/files/StorageServices.h"

namespace {

platform::ContactStore& store() {
    static platform::ContactStore s;
    return s;
}

// A field must not split the line or shift the fields after it.
QString field(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

std::optional<platform::Contact> Project::contactForID(const QString& identifier) {
    if (identifier.isEmpty()) return std::nullopt;
    return store().unifiedContactWithIdentifier(identifier);
}

// The answer is dropped because lineFor reads the status afresh for each line. Once the status is
// determined, nothing is asked.
void Project::getContactStorePermission() {
    store();
    if (platform::ContactStore::authorizationStatus() == platform::ContactStore::AuthorizationStatus::NotDetermined)
        platform::ContactStore::requestAccess([](bool) {});
}

QString Project::reportLineForContact(const QString& label, const platform::Contact& c) {
    QString line = label + "\t";
    // An empty name is left out with its tab, while an address below fills five columns, empty or
    // not. An organization "A" without names, address or note gives "Company\tA\t\n".
    for (const QString* part : {&c.organizationName, &c.givenName, &c.familyName})
        if (!part->isEmpty()) line += field(*part) + "\t";
    if (!c.postalAddresses.empty()) {
        const platform::PostalAddress& a = c.postalAddresses.front();
        for (const QString* part : {&a.street, &a.city, &a.state, &a.postalCode, &a.country})
            line += field(*part) + "\t";
    }
    const QString note = notePart(c.note);
    if (!note.isEmpty()) line += field(note) + "\t";
    return line + "\n";
}

QString Project::notePart(const QString& note) {
    QString text = note;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    const QList<uint> points = text.toUcs4();
    if (points.size() <= kNoteLength) return text;
    // Cut by code points, not UTF-16 units: 79 letters, an emoji and an "x" are 81 points, so the
    // emoji stays whole as the 80th.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kNoteLength);
}

QString Project::lineFor(const char* showKey, const char* idKey, const QString& label) {
    platform::Defaults& d = platform::Defaults::standard();
    if (!d.boolForKey(showKey)) return {};
    if (platform::ContactStore::authorizationStatus() != platform::ContactStore::AuthorizationStatus::Authorized)
        return {};
    const std::optional<platform::Contact> c = contactForID(d.stringForKey(idKey));
    if (!c) return {};
    return reportLineForContact(label, *c);
}

QString Project::projectReportString() {
    return lineFor(storagekeys::kShowProject, storagekeys::kProjectID, QStringLiteral("Project"));
}

QString Project::companyReportString() {
    return lineFor(storagekeys::kShowCompany, storagekeys::kCompanyID, QStringLiteral("Company"));
}

QString Project::reportHeaderStringForType(const QString& type) {
    GeneratorPanel* panel = sharedGeneratorPanel;
    // All five values go into one arg call, so a "%1" inside one of them is not replaced in turn.
    // Without a panel the second and fourth fields are empty but keep their tabs.
    QString header = QString("%1\t%2\t%3\t%4\t%5\n")
                         .arg(type, panel ? panel->appNameAndVersion() : QString(),
                              GeneratorPanel::localizedDateAndTime(platform::currentDateTime()),
                              panel && storageServices().inputSourceText ? storageServices().inputSourceText()
                                                                         : QString(),
                              platform::Device::identifierForVendor());
    header += projectReportString();
    header += companyReportString();
    return header;
}
