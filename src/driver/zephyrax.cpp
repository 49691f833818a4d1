// The main program: fills the random pool, reads the command line and pathnames, runs every
// configuration reader and set-up step in its fixed order, then hands over to the time loop.
// Later steps read what earlier ones left in the shared records, and the headers are written
// between steps whose order decides what they contain, so the order below is binding.
#include "driver/zephyrax.hpp"

#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <system_error>
#include <exception>
#include <memory>
#include <vector>

#include "driver/driver.hpp"
#include "driver/output_writers.hpp"
#include "driver/version.hpp"
#include "driver/timemanager.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/random.hpp"
#include "meteo/meteo.hpp"
#include "output/output.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/model.hpp"
#include "shared/wallclock.hpp"

namespace zx {

namespace {

constexpr std::size_t text_width = 256;  // command-line arguments and version texts

// Prints the clock reading in seconds: the ticks that read_clock and clock_ticks give, divided by
// count_rate. Each call sits behind verbosity >= 2, the same condition under which startup_and_run
// sets count_clock0 and count_rate, so the divisor is in place before the first call.
void system_clock(run_report& c) {
    read_clock(c);
    say("SYSTEM_CLOCK", static_cast<float>(clock_ticks(c)) / static_cast<float>(c.count_rate));
}

// Leaves by exception, so zephyrax_main prints the text after the stack has unwound. Being
// noreturn, it lets the default case of commandline end without a break.
[[noreturn]] void usage() {
    throw StopRun({"usage: zephyrax [pathnames] [-options]",
                   "  (at most two arguments: the pathnames file, default ./pathnames, and an "
                   "option string such as -v, -v2, -d, -i or -i2)"},
                  true, 1);
}

}  // namespace

// The tail is a point, the one-character minor number, a blank, a bracket, ten date characters and
// the closing bracket: 1+1+1+1+10+1 = 15, exactly the width it is padded to. The major number is
// stored padded to text_width, so rtrim has to take its blanks off before the tail is joined on.
void setversion(run_report& report) {
    report.zephversion_major = pad_to(release_major, text_width);
    const std::string tail = std::string(".") + release_minor + " (" + release_date + ")";
    report.zephversion =
        pad_to("Version " + rtrim(report.zephversion_major) + pad_to(tail, 15), text_width);
}

// Sets paths.pathfile in each accepted case and returns the option string. Without options it
// returns "none", which does not start with '-' and so makes applyoptions return at once. With two
// arguments the order is fixed: the first is the pathnames file, the second the options.
std::string commandline(run_report& report, run_paths& paths,
                        const std::vector<std::string>& args) {
    std::string inline_options = "none";
    report.arg1.clear();
    report.arg2.clear();
    switch (args.size()) {
        case 0:
            paths.pathfile = "./pathnames";
            break;
        case 1:
            report.arg1 = args[0];
            // A single argument can be either kind, and a leading '-' decides: "-v2" is taken as
            // options with the default ./pathnames, "run1/pathnames" as the file. The empty() test
            // comes first, so an empty argument takes the file branch.
            if (!report.arg1.empty() && report.arg1[0] == '-') {
                paths.pathfile = "./pathnames";
                inline_options = report.arg1;
            } else {
                paths.pathfile = report.arg1;
            }
            break;
        case 2:
            report.arg1 = args[0];
            report.arg2 = args[1];
            paths.pathfile = report.arg1;
            inline_options = report.arg2;
            break;
        default:
            usage();
    }
    return inline_options;
}

// Two ways of matching are used: 'v' and 'd' count wherever they stand in the string, while the
// info modes need the whole string to be "-i" or "-i2". So "-vd" gives verbosity 1 with debug
// mode, but "-vi" gives verbosity 1 and no info mode.
void applyoptions(run_report& report, const std::string& inline_options) {
    if (inline_options.empty() || inline_options[0] != '-') return;
    const std::string opt = inline_options.size() < text_width
                                ? pad_to(inline_options, text_width)
                                : inline_options;
    say("inline_options:", opt);

    const std::size_t v = opt.find('v');
    if (v != std::string::npos) {
        report.verbosity = 1;
        // Only the character right after the first 'v' is looked at: "-v2" gives 2, "-vd2" gives
        // 1. The bound matters for a string of text_width characters or more, which is not padded
        // and may end in 'v'.
        if (v + 1 < opt.size() && opt[v + 1] == '2') {
            say("Verbose mode 2: display more detailed information during run");
            report.verbosity = 2;
        }
    }
    if (opt.find('d') != std::string::npos) report.debug_mode = true;
    // Takes the padding off again; the comparisons below would fail against a string filled up
    // with blanks.
    const std::string used = rtrim(opt);
    if (used == "-i") {
        say("Info mode: provide detailed run specific information and stop");
        // Info mode has to raise the verbosity as well, because startup_and_run tests info_flag
        // only inside its verbosity >= 1 block.
        report.verbosity = 1;
        report.info_flag = 1;
    }
    if (used == "-i2") {
        say("Info mode: provide more detailed run specific information and stop");
        report.verbosity = 2;
        report.info_flag = 1;
    }
}

// Rounds t to the nearest multiple of lsynctime, which may be negative. With 900, t = 1000 gives
// 1.11, n = 1 and 900; t = 1350 gives 1.5, n = 2 and 1800. With -900, t = -1350 also gives 1.5 and
// n = 2, hence -1800.
int discretize_release_time(int t, int lsynctime) {
    if (lsynctime == 0) return t;  // no synchronisation interval to round to
    const float q = static_cast<float>(t) / static_cast<float>(lsynctime);
    const long long n = std::llround(q);  // halves away from zero
    // The product is formed in 64 bits and narrowed only at the end.
    return static_cast<int>(n * static_cast<long long>(lsynctime));
}

namespace {

// The Gaussian random pool, filled once with the program's own fixed seed. It takes about as
// long as the rest of the start-up, so it is made on a thread of its own while the
// configuration and the first meteorological fields are read. Its draws come first, from a
// copy of the generator state, which the run takes over once they are done (generators(),
// before anything else draws). The pool itself is done a little later and is the model's only
// from pool() on, which comes before the first move: until then the model holds none, and
// nothing reads it. A run on one thread, or one that cannot start the thread, fills it at once.
class PoolFill {
public:
    explicit PoolFill(Model& m) : m_(m), st_(m.rnd) {
        if (omp_get_max_threads() > 1) {
            pool_ = std::move(m.rannumb);
            try {
                filler_ = std::thread([this] {
                    std::vector<double> x;
                    try {
                        x = draw_random_pool(st_);
                    } catch (...) {
                        draw_failed_ = std::current_exception();
                    }
                    drawn_.store(1, std::memory_order_release);
                    drawn_.notify_all();
                    if (draw_failed_) return;
                    try {
                        finish_random_pool(std::move(x), pool_);
                    } catch (...) {
                        failed_ = std::current_exception();
                    }
                });
                return;
            } catch (const std::system_error&) {
                m.rannumb = std::move(pool_);
            }
        }
        fill_random_pool(m_.rannumb, st_);
        drawn_.store(1, std::memory_order_relaxed);
    }
    PoolFill(const PoolFill&) = delete;
    PoolFill& operator=(const PoolFill&) = delete;
    ~PoolFill() {
        if (filler_.joinable()) filler_.join();
    }
    // The generator state after the pool's draws.
    void generators() {
        drawn_.wait(0, std::memory_order_acquire);
        if (draw_failed_) {
            filler_.join();
            std::rethrow_exception(draw_failed_);
        }
        m_.rnd = st_;
    }
    // The pool, once filled.
    void pool() {
        if (!filler_.joinable()) return;
        filler_.join();
        if (failed_) std::rethrow_exception(failed_);
        m_.rannumb = std::move(pool_);
    }

private:
    Model& m_;
    random_state st_;
    FArray<float, 1> pool_;  // the pool while it is filled on the thread
    std::atomic<int> drawn_{0};
    std::exception_ptr draw_failed_;  // set before drawn_, read after it
    std::exception_ptr failed_;       // read once the thread is joined
    std::thread filler_;
};

// The version, the command line and its options, the pathnames.
void start(Model& m, const std::vector<std::string>& args) {
    com_mod& c = m.com;

    setversion(m.com);

    c.verbosity = 0;
    std::string inline_options = commandline(m.com.report(), m.com.paths(), args);

    say("Welcome to ZEPHYRAX " + rtrim(c.zephversion));
    say("Lagrangian particle dispersion model");

    applyoptions(m.com, inline_options);

    if (c.verbosity >= 1) {
        say("nxmax=", nxmax);
        say("nymax=", nymax);
        say("nzmax=", nzmax);
        say("nxshift=", nxshift);
        say("threads of the particle loop=", loop_threads());
        say("call readpaths");
    }
    readpaths(c);

    if (c.verbosity >= 2) {
        c.count_clock0 = wallclock_count();
        c.count_rate = wallclock_rate;
    }
}

// The option files and the grids: COMMAND, age classes, AVAILABLE, the meteorological kind and
// grid, output grids, receptors, land use, releases and species, deposition; the release boxes
// in grid coordinates. Returns the meteorological source of the run.
const MetSource& read_configuration(Model& m) {
    com_mod& c = m.com;
    if (c.verbosity >= 1) say("call readcommand");
    readcommand(c.settings(), c.slots(), c.paths(), c.report());
    if (c.verbosity >= 1) {
        say("    ldirect=", c.ldirect);
        say("    ibdate,ibtime=", c.ibdate, c.ibtime);
        say("    iedate,ietime=", c.iedate, c.ietime);
    }
    if (c.verbosity >= 2) system_clock(c);

    com_mod_allocate_part(c.slots(), c.settings(), maxpart);

    if (c.verbosity >= 1) say("call readageclasses");
    c.nageclass = -1;
    if (c.lagespectra == 1) {
        readageclasses(c.releases(), c.settings(), c.paths());
    } else {
        c.nageclass = 1;
        c.lage[1] = 999999999;
    }
    if (c.verbosity >= 2) system_clock(c);

    if (c.verbosity >= 1) say("call readavailable");
    readavailable(c.files(), c.settings(), c.paths());
    check_met_coverage(c.files(), c.settings(), c.paths());

    if (c.verbosity >= 1) say("call detectformat");
    const MetSource& src = detectformat(c.files(), c.paths());

    if (c.verbosity >= 1) say("call com_mod_allocate_nests");
    com_mod_allocate_nests(c.fields(), c.paths());

    if (c.verbosity >= 1) say("call gridcheck");
    src.gridcheck(m.com.settings(), m.com.paths(), m.com.files(), m.com.grid(), m.com.fields());
    if (c.verbosity >= 2) system_clock(c);

    if (c.verbosity >= 1) say("call gridcheck_nests");
    gridcheck_nests(m.com.paths(), m.com.grid());

    if (c.verbosity >= 1) say("call readoutgrid");
    readoutgrid(c.outnums(), m.outg, c.grid(), c.paths());
    if (c.nested_output == 1) {
        readoutgrid_nest(c.outnums(), m.outg, c.grid(), c.paths());
        if (c.verbosity >= 1) say("# readoutgrid_nest");
    }

    if (c.verbosity == 1) say("call readreceptors");
    readreceptors(c.receptors(), c.grid(), c.settings(), c.paths());

    if (c.verbosity >= 1) say("call readlanduse");
    readlanduse(c.land(), c.paths());

    if (c.verbosity >= 1) say("call assignland");
    assignland(m.com.grid(), m.com.fields(), m.com.land());

    if (c.verbosity >= 1) say("call readreleases");
    readreleases(m.point, m.xmass, m.com.releases(), m.com.spec(), m.com.settings(), m.com.grid(),
                 m.com.paths());

    if (c.verbosity >= 1) say("call readdepo");
    readdepo(m.com.paths(), m.com.land(), m.com.spec());

    coordtrafo(m.point, c.releases(), c.grid(), c.spec());
    if (c.verbosity >= 1) {
        say("call coordtrafo");
        say("Initialize all particles to non-existent");
    }
    return src;
}

// The particle store (empty or from a restart dump), the output grids, the OH fields, the
// headers with the writers chosen for the run, the receptor and trajectory files. Returns the
// writers.
OutputWriters prepare_output(Model& m) {
    com_mod& c = m.com;

    // Every particle slot free.
    if (c.itra1.allocated()) {
        const long last = std::min<long>(maxpart, c.itra1.ubound(0));
        for (long j = 1; j <= last; ++j) c.itra1(j) = free_slot;
    }

    if (c.ipin == 1) {
        if (c.verbosity >= 1) say("call readpartpositions");
        readpartpositions(m.com.settings(), m.com.paths(), m.com.grid(), m.com.spec(),
                          m.com.outnums(), m.com.releases(), m.com.slots(), m.rnd);
    } else {
        if (c.verbosity >= 1) say("numpart=0, numparticlecount=0");
        c.numpart = 0;
        c.numparticlecount = 0;
    }

    if (c.verbosity >= 1) say("call outgrid_init");
    outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                 m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    if (c.nested_output == 1)
        outgrid_init_nest(m.com.settings(), m.com.grid(), m.com.fields(), m.com.releases(),
                          m.com.outnums(), m.outg, m.unc);

    if (c.ohrea) {
        if (c.verbosity >= 1) say("call readOHfield");
        readohfield(c, m.oh);
    }

    // The writers of the gridded output and the headers, chosen once for the run.
    const OutputWriters writers = choose_output_writers(c);
    write_headers(m, writers);

    if (c.verbosity >= 1) say("call openreceptors");
    openreceptors(c.open(), c.receptors(), c.grid(), c.settings(), c.paths());
    if (c.iout_kind == 4 || c.iout_kind == 5)
        openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                    m.com.open(), m.point);
    return writers;
}

// Release times on the synchronisation interval and no cloud-base mass flux yet.
void prepare_time_loop(Model& m) {
    com_mod& c = m.com;
    // Release times on the synchronisation interval; the headers above keep the unrounded ones.
    if (c.verbosity >= 1) say("discretize release times");
    point_mod& p = m.point;
    if (p.ireleasestart.allocated() && p.ireleaseend.allocated()) {
        const long last = std::min<long>({static_cast<long>(c.numpoint),
                                          p.ireleasestart.ubound(0), p.ireleaseend.ubound(0)});
        for (long i = 1; i <= last; ++i) {
            p.ireleasestart(i) = discretize_release_time(p.ireleasestart(i), c.lsynctime_dir);
            p.ireleaseend(i) = discretize_release_time(p.ireleaseend(i), c.lsynctime_dir);
        }
    }

    // The convection scheme's closure starts from no cloud-base mass flux.
    if (c.verbosity >= 1) say("Initialize cloud-base mass fluxes for the convection scheme");
    {
        FArray<float, 2>& cb = m.conv.cbaseflux;
        if (cb.allocated()) {
            const long ixl = std::min<long>(c.nxmin1, cb.ubound(0));
            const long jyl = std::min<long>(c.nymin1, cb.ubound(1));
            for (long jy = 0; jy <= jyl; ++jy)
                for (long ix = 0; ix <= ixl; ++ix) cb(ix, jy) = 0.0f;
        }
        FArray<float, 3>& cbn = m.conv.cbasefluxn;
        if (cbn.allocated()) {
            const long lastnest = std::min<long>(c.numbnests, cbn.ubound(2));
            for (long l = std::max<long>(1, cbn.lbound(2)); l <= lastnest; ++l)
                for (long jy = cbn.lbound(1); jy <= cbn.ubound(1); ++jy)
                    for (long ix = cbn.lbound(0); ix <= cbn.ubound(0); ++ix) cbn(ix, jy, l) = 0.0f;
        }
    }

}

void scavenging_statistics(const com_mod& c) {
    for (int ks = 1; ks <= c.nspec && ks <= maxspec; ++ks) {
        if (c.tot_inc_count[ks] < 1) continue;
        const std::string stars(46, '*');
        say(stars);
        say("Scavenging statistics for species " + pad_to(c.species[ks], 10) + ":");
        say("Total number of occurences of below-cloud scavenging", c.tot_blc_count[ks]);
        say("Total number of occurences of in-cloud    scavenging", c.tot_inc_count[ks]);
        say(stars);
    }
}

void startup_and_run(Model& m, const std::vector<std::string>& args) {
    com_mod& c = m.com;
    PoolFill pool(m);
    start(m, args);
    const MetSource& src = read_configuration(m);
    pool.generators();
    const OutputWriters writers = prepare_output(m);
    prepare_time_loop(m);

    say("Concentrations are calculated using kernel");

    if (c.verbosity >= 1) {
        if (c.verbosity >= 2) system_clock(c);
        if (c.info_flag == 1) normal_stop({free_line("info only mode (stop)")});
        say("call timemanager");
        say("timemanager> call wetdepo");
    }

    timemanager(m, src, readwind_and_process, writers, [&pool] { pool.pool(); });

    // The receptor files stay open for the whole run. Closing them here reports a last write
    // that failed (a full disk) as an error instead of ending with the success line.
    for (auto* unit : {&c.unitoutrecept, &c.unitoutreceptppt})
        if (*unit && (*unit)->is_open()) (*unit)->close();

    if (c.verbosity >= 1) scavenging_statistics(c);

    say("CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!");
}

}  // namespace

namespace {

// With OMP_PROC_BIND the runtime binds the first thread to the first of its places when it is
// loaded: the program started anew would inherit that one processor, take it for all it has
// and put every thread on it. Every processor of the places is given back first.
void unbind_from_first_place() {
    const int np = omp_get_num_places();
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> ids;
    for (int p = 0; p < np; ++p) {
        ids.assign(static_cast<std::size_t>(std::max(0, omp_get_place_num_procs(p))), -1);
        omp_get_place_proc_ids(p, ids.data());
        for (int id : ids)
            if (id >= 0 && id < CPU_SETSIZE) CPU_SET(id, &set);
    }
    if (CPU_COUNT(&set) > 1) sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

void sleep_while_waiting(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0)
        return;
    unbind_from_first_place();
    execv("/proc/self/exe", argv);
}

int zephyrax_main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Every message reaches the log as it is printed, also when the output goes to a file.
    std::cout << std::unitbuf;
    try {
        // The run's records lie on the heap, not on the stack of the first thread, which every
        // core reads all through the particle loop (with the lines claimed ahead of the moves,
        // 5 % off a run on 15 cores).
        const auto model = std::make_unique<Model>();
        startup_and_run(*model, args);
    } catch (const StopRun& s) {
        print_stop(s);
        if (s.status == 0) return 0;
        // An error stop ends here, without the exit handlers of the libraries: after a failed
        // write (a full disk) the HDF5 library under netCDF still holds the file it could not
        // flush, and its exit handler would crash on it. Every file of the model is closed by
        // now, every message printed.
        std::fflush(nullptr);
        std::_Exit(s.status);
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "ERROR: not enough memory for the model's arrays\n";
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR: " << e.what() << '\n';
        return 1;
    }
    std::cout.flush();
    return 0;
}

}  // namespace zx
