// How the program is told of its cloud, and what it does when there is none.

#include "AtlasProcess.h"

using namespace testing;

namespace {

class AtlasProcessConnect : public AtlasProcessTest {
protected:
    // The reason why a token is refused that is given by an option.
    std::string refuses(const QString& option, const QString& value) const {
        return a_.fails({"connect", "--cloud", "https://cloud.example", option, value});
    }
    QByteArray settings() const {
        QFile file(a_.file("settings.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    const ISOFixture iso_;
};

} // namespace

TEST_F(AtlasProcessConnect, Refuses_what_is_no_cloud) {
    for (const char* address : {"ftp:x", "folder:", "http:", "https://", "http://host:99999",
                                "https://host/path", "https://host?a=b"})
        EXPECT_THAT(
            a_.fails({"connect", "--cloud", address, "--token", "t"}),
            HasSubstr(std::string("expected folder:PATH or http(s)://HOST[:PORT], found \"") + address));
    EXPECT_THAT(a_.fails({"connect"}), HasSubstr("expected folder:PATH"));
    EXPECT_THAT(a_.fails({"connect", "--cloud", "https://me:secret@host", "--token", "t"}),
                AllOf(HasSubstr("@host"), Not(HasSubstr("secret"))));
    write("a file", "");
    EXPECT_THAT(a_.fails({"connect", "--cloud", "folder:" + path("a file")}), HasSubstr("a file"));
}

TEST_F(AtlasProcessConnect, A_server_on_another_machine_is_spoken_to_over_https_alone) {
    for (const char* address : {"http://cloud.example", "http://192.168.1.2:8080"})
        EXPECT_THAT(a_.fails({"connect", "--cloud", address, "--token", "t"}),
                    HasSubstr(std::string("--cloud: ") + address + ": the access token is sent over https"));
    EXPECT_FALSE(QFile::exists(a_.library()));
    for (const char* address : {"http://localhost:8080", "http://127.0.0.1:8080", "http://[::1]:8080"})
        a_.tell({"connect", "--cloud", address, "--token", "t"});
}

TEST_F(AtlasProcessConnect, A_folder_takes_no_token_and_a_server_wants_one) {
    EXPECT_THAT(a_.fails({"connect", "--cloud", "folder:" + cloudPath(), "--token", "t"}),
                HasSubstr("takes no token"));
    EXPECT_THAT(a_.fails({"connect", "--cloud", "https://host"}),
                HasSubstr("one of --token and --token-file"));
    EXPECT_THAT(a_.fails({"connect", "--cloud", "https://host", "--token", "t", "--token-file", "f"}),
                HasSubstr("one of --token and --token-file"));
}

TEST_F(AtlasProcessConnect, A_token_that_cannot_be_sent_is_refused_and_not_shown) {
    EXPECT_THAT(refuses("--token", ""), HasSubstr("--token: there is no access token"));
    for (const char* token : {"secret\n", "secret\r\nX: y", "sec ret", "secr\xC3\xA9t"})
        EXPECT_THAT(
            refuses("--token", token),
            AllOf(HasSubstr("--token: the access token cannot be sent: byte"), Not(HasSubstr("secr"))));
    write("token", "secret\nsecret\n");
    EXPECT_THAT(refuses("--token-file", path("token")),
                AllOf(HasSubstr(path("token").toStdString() + ": the access token cannot be sent: byte 7"),
                      Not(HasSubstr("secret"))));
    write("token", "\n");
    EXPECT_THAT(refuses("--token-file", path("token")), HasSubstr("there is no access token"));
    EXPECT_THAT(refuses("--token-file", path("missing")), HasSubstr("missing: No such file"));
    EXPECT_FALSE(QFile::exists(a_.library()));
}

TEST_F(AtlasProcessConnect, A_token_is_remembered_where_only_its_owner_can_read_it) {
    for (const char* end : {"", "\n", "\r\n"}) {
        write("token", QByteArray("secret") + end);
        a_.tell({"connect", "--cloud", "https://cloud.example:444/", "--token-file", path("token")});
        EXPECT_THAT(settings().toStdString(),
                    AllOf(HasSubstr("[\\\"secret\\\"]"), HasSubstr("https://cloud.example:444\\\"")));
        EXPECT_EQ(QFile::permissions(a_.file("settings.ini"))
                      & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
    connect(a_);
    EXPECT_FALSE(settings().contains("secret"));
}

TEST_F(AtlasProcessConnect, Every_name_of_the_service_means_its_API) {
    for (const char* address :
         {"https://api.dropboxapi.com", "https://www.dropbox.com/", "http://dropbox.com",
          "https://DropboxAPI.com", "http://api.dropboxapi.com."}) {
        a_.tell({"connect", "--cloud", address, "--token", "t"});
        EXPECT_THAT(settings().toStdString(), HasSubstr("\"https://api.dropboxapi.com\\\"")) << address;
    }
}

TEST_F(AtlasProcessConnect, Sync_wants_to_be_connected_and_told_how) {
    a_.tell({"add", "Visit"});
    EXPECT_THAT(a_.fails({"sync", "--once"}), HasSubstr("not connected"));
    EXPECT_THAT(a_.fails({"sync"}), HasSubstr("--once and --watch"));
    EXPECT_THAT(a_.fails({"sync", "--once", "--watch"}), HasSubstr("--once and --watch"));
    EXPECT_THAT(a_.fails({"sync", "--once", "--timeout", "soon"}),
                HasSubstr("expected seconds, found \"soon\""));
}

TEST_F(AtlasProcessConnect, Sync_without_its_folder_ends_with_1_and_the_reason) {
    a_.importISO(iso_);
    connect(a_);
    QDir(cloudPath()).removeRecursively();
    write("cloud", "a file where the folder was");
    EXPECT_THAT(a_.fails({"sync", "--once"}), HasSubstr(cloudPath().toStdString()));
    EXPECT_EQ(a_.waiting(), 11);
}
