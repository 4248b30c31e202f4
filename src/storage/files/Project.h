#pragma once
// The project and company lines of data-report headers, from the contacts chosen on the
// project page ("showProject"/"projectID", "showCompany"/"companyID"), and the shared access
// to the contact store that the page uses to fetch them.
#include <optional>

#include <QString>

#include "platform/desktop/ContactStore.h"

class Project {
public:
    std::optional<platform::Contact> contact;  // no operation uses it

    // The contact with that identifier, or none (no identifier, no access, not found).
    static std::optional<platform::Contact> contactForID(const QString& identifier);
    static void getContactStorePermission();
    // "Project\t..." / "Company\t..." ending in a line feed, or a null string when the line is
    // switched off, contacts may not be read, no contact is chosen or it cannot be fetched.
    static QString projectReportString();
    static QString companyReportString();
    // The header: type, application and device, date and time, input range, vendor id; then the
    // project and company lines when there are any.
    static QString reportHeaderStringForType(const QString& type);
    // The line of one contact (tabs and line breaks inside a field become blanks).
    static QString reportLineForContact(const QString& label, const platform::Contact& contact);
    // The part of a contact's note that the project page and the report header show: the note
    // without its trailing line ends and blanks, cut after kNoteLength characters (a character
    // outside the basic plane kept whole). Both show the same text.
    static constexpr int kNoteLength = 80;
    static QString notePart(const QString& note);

private:
    static QString lineFor(const char* showKey, const char* idKey, const QString& label);
};
