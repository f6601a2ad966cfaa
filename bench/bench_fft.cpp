// One 64-point forward transform, as the spectrum runs four per buffer: the
// routine, the first implementation it must match bit for bit, and FFTW's
// single-precision transforms (in place on split arrays, the same job, and
// on interleaved complex values, its fastest form) built with the same flags.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>

#include "pcfft/pcfft.h"
#include "pcfft/products.h"
#include "tests/pcfft/reference_fft.h"

namespace {

struct Samples {
    float v[64];
    Samples() {
        std::mt19937 gen(1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (float& s : v) s = static_cast<float>(byte(gen));
    }
};
const Samples samples;

template <void (*F)(float*, float*, int16_t, int16_t)>
void BM_Fft64Of(benchmark::State& state) {
    float re[64], im[64];
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            re[i] = samples.v[i];
            im[i] = 0.0f;
        }
        F(re, im, 6, 1);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
}

void BM_Fft64(benchmark::State& state) {
    BM_Fft64Of<Fft>(state);
}
BENCHMARK(BM_Fft64);

#ifdef TG_PACKED
// The same with the products in SSE2 only, as on a processor without AVX2.
void BM_Fft64Narrow(benchmark::State& state) {
    pcfft_products::allow_wide(false);
    BM_Fft64Of<Fft>(state);
    pcfft_products::allow_wide(true);
}
BENCHMARK(BM_Fft64Narrow);
#endif

void BM_Fft64Reference(benchmark::State& state) {
    BM_Fft64Of<fft_reference::reference_fft>(state);
}
BENCHMARK(BM_Fft64Reference);

void BM_Fft64FftwSplit(benchmark::State& state) {
    float* re = fftwf_alloc_real(64);
    float* im = fftwf_alloc_real(64);
    fftwf_iodim dim{64, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            re[i] = samples.v[i];
            im[i] = 0.0f;
        }
        // Split arrays in FFTW's convention: swapping re and im gives the
        // inverse, so this order is the forward transform.
        fftwf_execute_split_dft(plan, re, im, re, im);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(re);
    fftwf_free(im);
}
BENCHMARK(BM_Fft64FftwSplit);

void BM_Fft64FftwInterleaved(benchmark::State& state) {
    fftwf_complex* in = fftwf_alloc_complex(64);
    fftwf_complex* out = fftwf_alloc_complex(64);
    fftwf_plan plan = fftwf_plan_dft_1d(64, in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            in[i][0] = samples.v[i];
            in[i][1] = 0.0f;
        }
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fft64FftwInterleaved);

}  // namespace
