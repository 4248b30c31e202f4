/*
 * Checks the two places a secret can come from: a JSON file, and the process-wide store, which a
 * test double takes over for as long as it lives. The file checks rewrite one path with different
 * JSON or permission bits and ask for the same key again, so a changed answer is due to what was
 * rewritten.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "support/desktop/MemorySecretStore.h"
#include "support/files/TempDataDir.h"
#include "platform/desktop/SecretStore.h"

using platform::SecretStore;

namespace {
// Sets the permissions after the close, so the mode in force when the file is read does not depend
// on the umask.
void writeSecrets(const QByteArray& json, QFileDevice::Permissions perms) {
    QFile f(SecretStore::secretsFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
    f.close();
    f.setPermissions(perms);
}
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}  // namespace

TEST(SecretStore, InstallersFileIsReadOnlyWhenPrivateAndWellFormed) {
    TempDataDir dir;
    EXPECT_FALSE(SecretStore::fileSecret("mailingListApiKey"));  // no file
    writeSecrets(R"({"mailingListApiKey":"0123","n":5,"empty":""})", kOwnerOnly);
    EXPECT_EQ(SecretStore::fileSecret("mailingListApiKey").value_or("-"), "0123");
    EXPECT_FALSE(SecretStore::fileSecret("n"));      // not a string
    EXPECT_FALSE(SecretStore::fileSecret("empty"));  // an empty secret is none
    EXPECT_FALSE(SecretStore::fileSecret("other"));

    // The same entry was accepted above; one added read bit, for the group or for others, is
    // enough to refuse it.
    writeSecrets(R"({"mailingListApiKey":"0123"})", kOwnerOnly | QFileDevice::ReadGroup);
    EXPECT_FALSE(SecretStore::fileSecret("mailingListApiKey"));
    writeSecrets(R"({"mailingListApiKey":"0123"})", kOwnerOnly | QFileDevice::ReadOther);
    EXPECT_FALSE(SecretStore::fileSecret("mailingListApiKey"));
    writeSecrets(R"(["0123"])", kOwnerOnly);
    EXPECT_FALSE(SecretStore::fileSecret("mailingListApiKey"));
}

TEST(SecretStore, InstalledStoreReplacesTheDesktopsWhileItLives) {
    {
        MemorySecretStore fake;
        EXPECT_EQ(&SecretStore::standard(), &fake);
        SecretStore::standard().writeSecret("UserPasswordDefault", "pw");
        EXPECT_EQ(SecretStore::standard().readSecret("UserPasswordDefault").value_or(""), "pw");
        SecretStore::standard().removeSecret("UserPasswordDefault");
        EXPECT_FALSE(SecretStore::standard().readSecret("UserPasswordDefault"));
    }
    EXPECT_NE(dynamic_cast<platform::KeychainSecretStore*>(&SecretStore::standard()), nullptr);
}
