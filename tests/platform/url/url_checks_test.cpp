#include "platform/url/url_checks.h"
#include "support/case_name.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::url_checks_test {
namespace {

// `expected` is the link built, or empty when the text must be refused.
struct UrlCase
{
    const char *name;
    QString text;
    QString expected;
};

void PrintTo(const UrlCase &c, std::ostream *os)
{
    *os << c.name;
}

void expectLink(const std::optional<QUrl> &built, const UrlCase &c)
{
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(built.has_value()) << built->toString().toStdString();
        return;
    }
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->toString(QUrl::FullyEncoded), c.expected);
}

class WebAddressTest : public testing::TestWithParam<UrlCase>
{ };

TEST_P(WebAddressTest, BuildsOnlyPlainWebLinks)
{
    expectLink(webAddress(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, WebAddressTest,
    testing::Values(UrlCase {"Https", u"https://clinic.example/book"_s,
                             u"https://clinic.example/book"_s},
                    UrlCase {"HttpWithPortQueryFragment", u"http://clinic.example:8080/a?b=1#c"_s,
                             u"http://clinic.example:8080/a?b=1#c"_s},
                    UrlCase {"SchemeAndHostInCapitals", u"HTTPS://Clinic.Example/Path"_s,
                             u"https://clinic.example/Path"_s},
                    UrlCase {"PaddingTrimmed", u"  \thttps://clinic.example/\n "_s,
                             u"https://clinic.example/"_s},
                    UrlCase {"InternationalHost", u"https://दवा.भारत/"_s,
                             u"https://xn--j2b4a1a.xn--h2brj9c/"_s},
                    UrlCase {"IpAddress", u"http://192.168.1.20/"_s, u"http://192.168.1.20/"_s}),
    test::CaseName {});

INSTANTIATE_TEST_SUITE_P(
    Refused, WebAddressTest,
    testing::Values(UrlCase {"Empty", u""_s, {}}, UrlCase {"OnlyBlanks", u"   "_s, {}},
                    UrlCase {"Javascript", u"javascript:alert(1)"_s, {}},
                    UrlCase {"PaddedJavascript", u"  javascript:alert(1)"_s, {}},
                    UrlCase {"JavascriptWithTab", u"java\tscript:alert(1)"_s, {}},
                    UrlCase {"File", u"file:///etc/passwd"_s, {}},
                    UrlCase {"Data", u"data:text/html,<b>x</b>"_s, {}},
                    UrlCase {"Ftp", u"ftp://clinic.example/"_s, {}},
                    UrlCase {"RelativePath", u"/book/today"_s, {}},
                    UrlCase {"BareHost", u"clinic.example"_s, {}},
                    UrlCase {"SchemeRelative", u"//clinic.example/"_s, {}},
                    UrlCase {"NoSlashes", u"http:clinic.example"_s, {}},
                    UrlCase {"EmptyHost", u"http:///path"_s, {}},
                    UrlCase {"SchemeOnly", u"https://"_s, {}},
                    UrlCase {"UserInfo", u"https://bank.example@evil.example/"_s, {}},
                    UrlCase {"EmptyUserInfo", u"https://@clinic.example/"_s, {}},
                    UrlCase {"Password", u"https://user:secret@clinic.example/"_s, {}},
                    UrlCase {"BackslashBeforeAt", u"https://evil.example\\@bank.example/"_s, {}},
                    UrlCase {"BlankInside", u"https://clinic.example/a b"_s, {}},
                    UrlCase {"LineBreakInside", u"https://clinic.exa\nmple/"_s, {}},
                    UrlCase {"ZeroWidthSpace", u"https://clinic\u200B.example/"_s, {}},
                    UrlCase {"RightToLeftOverride", u"https://clinic.example/\u202Etxt.exe"_s, {}},
                    UrlCase {"NullCharacter", u"https://clinic.example/\0"_s, {}},
                    UrlCase {"BadPercentEscape", u"https://clinic.example/%zz"_s, {}},
                    UrlCase {"PortOutOfRange", u"https://clinic.example:99999/"_s, {}}),
    test::CaseName {});

class TelephoneUrlTest : public testing::TestWithParam<UrlCase>
{ };

TEST_P(TelephoneUrlTest, BuildsOnlyDigitLinks)
{
    expectLink(telephoneUrl(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, TelephoneUrlTest,
    testing::Values(
        UrlCase {"Plain", u"9876543210"_s, u"tel:9876543210"_s},
        UrlCase {"International", u"+919876543210"_s, u"tel:+919876543210"_s},
        UrlCase {"TypedSeparators", u"+91 (98765) 432-10"_s, u"tel:+919876543210"_s},
        UrlCase {"PlusInsideParentheses", u"(+91) 98765 43210"_s, u"tel:+919876543210"_s},
        UrlCase {"NoBreakSpaceAndDash", u"98765\u00A043210\u2013"_s, u"tel:9876543210"_s},
        UrlCase {"PaddedTab", u"\t108 "_s, u"tel:108"_s},
        UrlCase {"ShortestServiceNumber", u"100"_s, u"tel:100"_s},
        UrlCase {"LongestNumber", u"+123456789012345"_s, u"tel:+123456789012345"_s}),
    test::CaseName {});

INSTANTIATE_TEST_SUITE_P(Refused, TelephoneUrlTest,
                         testing::Values(UrlCase {"Empty", u""_s, {}},
                                         UrlCase {"OnlySeparators", u" (-) "_s, {}},
                                         UrlCase {"PlusAlone", u"+"_s, {}},
                                         UrlCase {"TwoDigits", u"+12"_s, {}},
                                         UrlCase {"SixteenDigits", u"1234567890123456"_s, {}},
                                         UrlCase {"PlusInside", u"91+9876543210"_s, {}},
                                         UrlCase {"TwoPluses", u"++919876543210"_s, {}},
                                         UrlCase {"Letters", u"98765abcde"_s, {}},
                                         UrlCase {"Extension", u"9876543210;ext=1"_s, {}},
                                         UrlCase {"AlreadyALink", u"tel:9876543210"_s, {}},
                                         UrlCase {"Dots", u"98.765.43210"_s, {}},
                                         UrlCase {"LineBreak", u"98765\n43210"_s, {}},
                                         UrlCase {"StarAndHash", u"*123#"_s, {}},
                                         UrlCase {"DevanagariDigits", u"९८७६५४३२१०"_s, {}},
                                         UrlCase {"FullWidthDigits", u"９８７６５"_s, {}}),
                         test::CaseName {});

class MailtoUrlTest : public testing::TestWithParam<UrlCase>
{ };

TEST_P(MailtoUrlTest, LinksOnlyOnePlainAddress)
{
    expectLink(mailtoUrl(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Accepted, MailtoUrlTest,
                         testing::Values(UrlCase {"Plain", u"support@parvelo.app"_s,
                                                  u"mailto:support@parvelo.app"_s},
                                         UrlCase {"PlusAndDots", u"help+desk.one@clinic.example"_s,
                                                  u"mailto:help+desk.one@clinic.example"_s}),
                         test::CaseName {});

INSTANTIATE_TEST_SUITE_P(
    Refused, MailtoUrlTest,
    testing::Values(UrlCase {"Empty", u""_s, {}}, UrlCase {"NoAt", u"support.parvelo.app"_s, {}},
                    UrlCase {"TwoAts", u"a@b@parvelo.app"_s, {}},
                    UrlCase {"NothingBeforeAt", u"@parvelo.app"_s, {}},
                    UrlCase {"NothingAfterAt", u"support@"_s, {}},
                    UrlCase {"Blank", u"sup port@parvelo.app"_s, {}},
                    UrlCase {"AddedHeader", u"support@parvelo.app?cc=other@evil.example"_s, {}},
                    UrlCase {"AlreadyALink", u"mailto:support@parvelo.app"_s, {}},
                    UrlCase {"Path", u"support@parvelo.app/x"_s, {}},
                    UrlCase {"Fragment", u"support@parvelo.app#x"_s, {}},
                    UrlCase {"LineBreak", u"support@parvelo.app\n"_s, {}}),
    test::CaseName {});

} // namespace
} // namespace parvelo::url_checks_test
