// Which peers count as the service's own proxies, and database addresses
// shown without their password.

#include "MaskedPassword.h"
#include "TrustedProxies.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>

using namespace zel::service;

namespace {

sockaddr_storage Peer(const char* text) {
    sockaddr_storage peer{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
    return peer;
}

} // namespace

TEST(TrustedProxies, MatchAddressesAndNetworksOfEitherFamily) {
    struct Case {
        const char* trusted;
        const char* peer;
        bool contained;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1", true},
                          {"10.0.0.0/8", "10.255.1.2", true},
                          {"10.0.0.0/8", "11.0.0.1", false},
                          {"10.0.0.0/8", "::ffff:10.1.2.3", true},
                          {"192.168.1.128/25", "192.168.1.200", true},
                          {"0.0.0.0/0", "2001:db8::1", false},
                          {"2001:db8::/32", "2001:db8:ffff::5", true},
                          {"2001:db8::/33", "2001:db8:8000::1", false},
                          {"::1", "::1", true},
                          {"::1", "127.0.0.1", false}}) {
        TrustedProxies proxies;
        proxies.Add(c.trusted);
        const sockaddr_storage peer = Peer(c.peer);
        EXPECT_EQ(proxies.Contains(reinterpret_cast<const sockaddr*>(&peer)), c.contained)
            << c.trusted << " " << c.peer;
    }
    for (const char* wrong : {"", "proxy.example", "10.0.0.0/33", "::/129", "10.0.0.0/", "/8",
                              "10.0.0.0/8x", "10.0.0.0/-1", "10.0.0"}) {
        TrustedProxies proxies;
        EXPECT_THROW(proxies.Add(wrong), std::invalid_argument) << wrong;
    }
}

TEST(MaskPassword, HidesEveryFormOfThePassword) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {
             Case{"postgresql://zel:secret@db.example:5432/zel",
                  "postgresql://zel:***@db.example:5432/zel"},
             {"postgresql://zel@db.example/zel", "postgresql://zel@db.example/zel"},
             {"postgresql:///zel?service=zel", "postgresql:///zel?service=zel"},
             {"postgresql://zel:p@ss/w:rd@[::1]:5432/zel", "postgresql://zel:***@[::1]:5432/zel"},
             {"postgres://db/zel?user=zel&password=secret&sslmode=require",
              "postgres://db/zel?user=zel&password=***&sslmode=require"},
             {"postgresql://db/zel?user=a@b.c", "postgresql://db/zel?user=a@b.c"},
             {"host=db user=zel password='se cret\\' x' dbname=zel",
              "host=db user=zel password=*** dbname=zel"},
             {"host=db PASSWORD=secret sslpassword=key", "host=db PASSWORD=*** sslpassword=***"},
             {"invalid URI: \"postgresql://zel:secret@[::1\" and \"postgresql://u:v@h\"",
              "invalid URI: \"postgresql://zel:***@[::1\" and \"postgresql://u:***@h\""},
             {"", ""},
         })
        EXPECT_EQ(MaskPassword(c.text), c.shown) << c.text;
}
