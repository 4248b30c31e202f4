#pragma once
// The contact store: on the desktop, the contacts of a vCard file the user picks (setting
// "contactsVCardFile"). Access counts as granted while the chosen file can be read, refused
// when it cannot, and not determined until a file is chosen. Identifiers are the cards' UID,
// or "vcard:<n>" (1-based position in the file) for a card without one.
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace platform {

struct PostalAddress {
    QString street;
    QString city;
    QString state;
    QString postalCode;
    QString country;
};

struct Contact {
    QString identifier;
    QString givenName;
    QString familyName;
    QString organizationName;
    QString note;
    std::vector<PostalAddress> postalAddresses;
};

class ContactStore {
public:
    enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };
    static constexpr const char* kFileKey = "contactsVCardFile";

    // The cards of a vCard 2.1/3.0/4.0 text (folded lines, escapes, quoted-printable values).
    static std::vector<Contact> parseVCards(const QByteArray& text);

    static QString vCardFile();
    static void setVCardFile(const QString& path);
    static AuthorizationStatus authorizationStatus();
    // The desktop asks nobody: done(granted) runs at once with the file's state.
    static void requestAccess(const std::function<void(bool granted)>& done);

    // The chosen file's cards (none without access).
    std::vector<Contact> allContacts() const;
    std::optional<Contact> unifiedContactWithIdentifier(const QString& identifier) const;
};

}  // namespace platform
