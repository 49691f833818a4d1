// The particle store: parallel arrays over all slots, the averaged-dump accumulators only with
// averaged dumps, the empty nested fields, and a layout that cannot be had.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"

using namespace zx;

TEST(ParticleStore, SlotsAndAveragingArrays) {
    for (int ipout : {0, 1, 2, 3}) {
        auto m = std::make_unique<Model>();
        com_mod& c = m->com;
        c.ipout = ipout;
        com_mod_allocate_part(m->com.slots(), m->com.settings(), maxpart);
        for (auto* a : {&c.itra1, &c.npoint, &c.nclass, &c.idt, &c.itramem, &c.itrasplit}) {
            ASSERT_TRUE(a->allocated());
            EXPECT_EQ(a->lbound(0), 1);
            EXPECT_EQ(a->ubound(0), maxpart);
        }
        EXPECT_EQ(c.xtra1.ubound(0), maxpart);
        EXPECT_EQ(c.ytra1.ubound(0), maxpart);
        EXPECT_EQ(c.ztra1.ubound(0), maxpart);
        EXPECT_EQ(c.cbt.ubound(0), maxpart);
        for (auto* a : {&c.uap, &c.ucp, &c.uzp, &c.us, &c.vs, &c.ws}) EXPECT_EQ(a->ubound(0), maxpart);
        // slot index fastest, one column per species of the build
        EXPECT_EQ(c.xmass1.extent(0), maxpart);
        EXPECT_EQ(c.xmass1.extent(1), maxspec);
        EXPECT_EQ(&c.xmass1(2, 1) - &c.xmass1(1, 1), 1);
        // the last slot is usable
        c.itra1(maxpart) = -999999999;
        c.xtra1(maxpart) = 180.5;
        EXPECT_EQ(c.itra1(maxpart), -999999999);

        const bool av = ipout == 3;
        EXPECT_EQ(c.npart_av.allocated(), av);
        for (auto* a : {&c.part_av_cartx, &c.part_av_carty, &c.part_av_cartz, &c.part_av_z,
                        &c.part_av_topo, &c.part_av_pv, &c.part_av_qv, &c.part_av_tt,
                        &c.part_av_rho, &c.part_av_tro, &c.part_av_hmix, &c.part_av_uu,
                        &c.part_av_vv, &c.part_av_energy}) {
            EXPECT_EQ(a->allocated(), av);
            if (av) {
                EXPECT_EQ(a->ubound(0), maxpart);
            }
        }
    }
}

TEST(ParticleStore, NestedFieldsExistWithoutElements) {
    auto m = std::make_unique<Model>();
    com_mod_allocate_nests(m->com.fields(), m->com.paths());
    const com_mod& c = m->com;
    for (const auto* a : {&c.uun, &c.vvn, &c.wwn, &c.ttn, &c.qvn, &c.pvn, &c.clwcn, &c.ciwcn,
                          &c.clwn, &c.rhon, &c.drhodzn, &c.tthn, &c.qvhn, &c.clwchn, &c.ciwchn}) {
        EXPECT_TRUE(a->allocated());
        EXPECT_EQ(a->size(), 0u);
    }
    EXPECT_EQ(c.cloudsn.size(), 0u);
    EXPECT_EQ(c.cloudshn.size(), 0u);
    EXPECT_EQ(c.ctwcn.size(), 0u);
}

TEST(ParticleStoreDeathTest, LayoutBeyondTheMemoryLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto m = std::make_unique<Model>();
            m->com.ipout = 3;
            rlimit r{};
            getrlimit(RLIMIT_AS, &r);
            // room for what exists now and a little more, not for the whole store
            FILE* f = std::fopen("/proc/self/statm", "r");
            long pages = 0;
            if (!f || std::fscanf(f, "%ld", &pages) != 1) std::_Exit(3);
            std::fclose(f);
            r.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (40L << 20);
            setrlimit(RLIMIT_AS, &r);
            try {
                com_mod_allocate_part(m->com.slots(), m->com.settings(), maxpart);
            } catch (const StopRun& s) {
                print_stop(s);
                std::_Exit(s.status);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "^Allocation would exceed memory limit\n$");
}
