#include "wire/QRCode.h"

#include "Subprocess.h"
#include "TempDir.h"
#include "platform/Fs.h"
#include "wire/PairInvite.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

PairInvite sampleInvite()
{
    PairInvite invite;
    invite.sid = "K7QM2D";
    invite.key = "3q2-7wABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhs";
    invite.host = "192.168.1.20";
    invite.port = 8787;
    invite.macName = "Lin 的 MacBook Pro";
    invite.intent = PairInvite::Intent::member;
    invite.pk = "h7nQ0Mvx3YbR5dS1oX9m2pL8kJ4cV6tW0zE3aB5nQ2s";
    return invite;
}

} // namespace

TEST(QRCode, PngDecodesBackToTheExactInviteLink)
{
    test::TempDir dir;
    const std::string link = sampleInvite().link();
    auto png = QRCode::pngData(link, 10);
    ASSERT_TRUE(png);
    fs::writeFileAtomic(dir / "pair.png", *png);
    auto result = test::runProcess({CV_ZBARIMG, "--raw", "-q", (dir / "pair.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, link + "\n");
}
