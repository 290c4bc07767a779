// location/gps_geo.cpp
#include "location/gps_geo.h"

namespace {

// cos(0..90 degrees), single precision.
constexpr float kCosCoarse[91] = {
    1.000000000e+00f, 9.998477101e-01f, 9.993908405e-01f, 9.986295104e-01f, 9.975640774e-01f,
    9.961947203e-01f, 9.945219159e-01f, 9.925461411e-01f, 9.902680516e-01f, 9.876883626e-01f,
    9.848077297e-01f, 9.816271663e-01f, 9.781476259e-01f, 9.743700624e-01f, 9.702957273e-01f,
    9.659258127e-01f, 9.612616897e-01f, 9.563047290e-01f, 9.510565400e-01f, 9.455185533e-01f,
    9.396926165e-01f, 9.335803986e-01f, 9.271838665e-01f, 9.205048680e-01f, 9.135454297e-01f,
    9.063078165e-01f, 8.987940550e-01f, 8.910065293e-01f, 8.829475641e-01f, 8.746197224e-01f,
    8.660253882e-01f, 8.571673036e-01f, 8.480480909e-01f, 8.386705518e-01f, 8.290375471e-01f,
    8.191520572e-01f, 8.090170026e-01f, 7.986354828e-01f, 7.880107760e-01f, 7.771459818e-01f,
    7.660444379e-01f, 7.547096014e-01f, 7.431448102e-01f, 7.313537002e-01f, 7.193397880e-01f,
    7.071067691e-01f, 6.946583986e-01f, 6.819983721e-01f, 6.691306233e-01f, 6.560590267e-01f,
    6.427876353e-01f, 6.293203831e-01f, 6.156615019e-01f, 6.018150449e-01f, 5.877852440e-01f,
    5.735764503e-01f, 5.591928959e-01f, 5.446390510e-01f, 5.299192667e-01f, 5.150380731e-01f,
    5.000000000e-01f, 4.848096073e-01f, 4.694715738e-01f, 4.539904892e-01f, 4.383711517e-01f,
    4.226182699e-01f, 4.067366421e-01f, 3.907311261e-01f, 3.746065795e-01f, 3.583679497e-01f,
    3.420201540e-01f, 3.255681694e-01f, 3.090170026e-01f, 2.923716903e-01f, 2.756373584e-01f,
    2.588190436e-01f, 2.419219017e-01f, 2.249510586e-01f, 2.079116851e-01f, 1.908089966e-01f,
    1.736481786e-01f, 1.564344615e-01f, 1.391731054e-01f, 1.218693405e-01f, 1.045284644e-01f,
    8.715574443e-02f, 6.975647062e-02f, 5.233595520e-02f, 3.489949554e-02f, 1.745240577e-02f,
    0.000000000e+00f,
};
// cos(80.0 + 0.1 i degrees).
constexpr float kCosFine80[101] = {
    1.736481786e-01f, 1.719291061e-01f, 1.702094972e-01f, 1.684893817e-01f, 1.667687446e-01f,
    1.650476009e-01f, 1.633259654e-01f, 1.616038233e-01f, 1.598811895e-01f, 1.581580639e-01f,
    1.564344615e-01f, 1.547103822e-01f, 1.529858410e-01f, 1.512608230e-01f, 1.495353431e-01f,
    1.478094161e-01f, 1.460830271e-01f, 1.443562061e-01f, 1.426289380e-01f, 1.409012377e-01f,
    1.391731054e-01f, 1.374445409e-01f, 1.357155740e-01f, 1.339861900e-01f, 1.322563887e-01f,
    1.305261850e-01f, 1.287955940e-01f, 1.270646155e-01f, 1.253332347e-01f, 1.236014739e-01f,
    1.218693405e-01f, 1.201368421e-01f, 1.184039712e-01f, 1.166707352e-01f, 1.149371490e-01f,
    1.132032126e-01f, 1.114689335e-01f, 1.097343117e-01f, 1.079993546e-01f, 1.062640697e-01f,
    1.045284644e-01f, 1.027925387e-01f, 1.010563001e-01f, 9.931974858e-02f, 9.758289903e-02f,
    9.584575146e-02f, 9.410831332e-02f, 9.237058461e-02f, 9.063258022e-02f, 8.889430016e-02f,
    8.715574443e-02f, 8.541692048e-02f, 8.367784321e-02f, 8.193850517e-02f, 8.019892126e-02f,
    7.845909894e-02f, 7.671903074e-02f, 7.497872412e-02f, 7.323819399e-02f, 7.149744779e-02f,
    6.975647062e-02f, 6.801529229e-02f, 6.627389789e-02f, 6.453230977e-02f, 6.279052049e-02f,
    6.104854122e-02f, 5.930637196e-02f, 5.756402761e-02f, 5.582150444e-02f, 5.407881364e-02f,
    5.233595520e-02f, 5.059294030e-02f, 4.884976894e-02f, 4.710645229e-02f, 4.536298662e-02f,
    4.361938685e-02f, 4.187565297e-02f, 4.013179243e-02f, 3.838780895e-02f, 3.664370999e-02f,
    3.489949554e-02f, 3.315517679e-02f, 3.141075745e-02f, 2.966624498e-02f, 2.792163938e-02f,
    2.617694810e-02f, 2.443217859e-02f, 2.268733270e-02f, 2.094241977e-02f, 1.919744164e-02f,
    1.745240577e-02f, 1.570731774e-02f, 1.396218035e-02f, 1.221700106e-02f, 1.047178451e-02f,
    8.726535365e-03f, 6.981260143e-03f, 5.235963967e-03f, 3.490651492e-03f, 1.745328424e-03f,
    0.000000000e+00f,
};
// cos(89.00 + 0.01 i degrees).
constexpr float kCosFine89[101] = {
    1.745240577e-02f, 1.727790013e-02f, 1.710339263e-02f, 1.692888513e-02f, 1.675437763e-02f,
    1.657986827e-02f, 1.640535891e-02f, 1.623084955e-02f, 1.605633833e-02f, 1.588182896e-02f,
    1.570731774e-02f, 1.553280558e-02f, 1.535829343e-02f, 1.518378127e-02f, 1.500926819e-02f,
    1.483475417e-02f, 1.466024015e-02f, 1.448572613e-02f, 1.431121118e-02f, 1.413669623e-02f,
    1.396218035e-02f, 1.378766447e-02f, 1.361314766e-02f, 1.343863085e-02f, 1.326411311e-02f,
    1.308959536e-02f, 1.291507762e-02f, 1.274055894e-02f, 1.256604027e-02f, 1.239152066e-02f,
    1.221700106e-02f, 1.204248052e-02f, 1.186795998e-02f, 1.169343945e-02f, 1.151891798e-02f,
    1.134439651e-02f, 1.116987504e-02f, 1.099535264e-02f, 1.082083024e-02f, 1.064630691e-02f,
    1.047178451e-02f, 1.029726025e-02f, 1.012273692e-02f, 9.948212653e-03f, 9.773688391e-03f,
    9.599163197e-03f, 9.424638003e-03f, 9.250112809e-03f, 9.075587615e-03f, 8.901061490e-03f,
    8.726535365e-03f, 8.552009240e-03f, 8.377482183e-03f, 8.202955127e-03f, 8.028428070e-03f,
    7.853901014e-03f, 7.679373026e-03f, 7.504845504e-03f, 7.330317050e-03f, 7.155789062e-03f,
    6.981260143e-03f, 6.806731690e-03f, 6.632202305e-03f, 6.457673386e-03f, 6.283144001e-03f,
    6.108614616e-03f, 5.934084766e-03f, 5.759554915e-03f, 5.585024599e-03f, 5.410494283e-03f,
    5.235963967e-03f, 5.061433185e-03f, 4.886902403e-03f, 4.712371621e-03f, 4.537840374e-03f,
    4.363309126e-03f, 4.188777879e-03f, 4.014246631e-03f, 3.839714918e-03f, 3.665183205e-03f,
    3.490651492e-03f, 3.316119546e-03f, 3.141587600e-03f, 2.967055421e-03f, 2.792523243e-03f,
    2.617990831e-03f, 2.443458419e-03f, 2.268926008e-03f, 2.094393596e-03f, 1.919860952e-03f,
    1.745328424e-03f, 1.570795663e-03f, 1.396262902e-03f, 1.221730141e-03f, 1.047197380e-03f,
    8.726645028e-04f, 6.981316255e-04f, 5.235987483e-04f, 3.490658419e-04f, 1.745329209e-04f,
    0.000000000e+00f,
};

constexpr double kPi = 3.14159265358979323846;

float abs_f(float x) { return x < 0.0f ? -x : x; }
double abs_d(double x) { return x < 0.0 ? -x : x; }

// atan of t >= 0 in double precision: reduced to |u| <= tan(22.5 degrees) and summed as a series
// (its terms fall by u^2 <= 0.172, so 24 terms reach the double's precision).
double atan_nonneg(double t) {
    double base = 0.0;
    bool complement = false;
    if (t > 1.0) {
        t = 1.0 / t;
        complement = true;
    }
    if (t > 0.41421356237309503) {
        t = (t - 1.0) / (t + 1.0);
        base = kPi / 4.0;
    }
    const double t2 = t * t;
    double term = t;
    double sum = 0.0;
    for (int k = 0; k < 24; ++k) {
        sum += term / (2 * k + 1);
        term *= -t2;
    }
    const double a = base + sum;
    return complement ? kPi / 2.0 - a : a;
}

// Round to nearest, halves away from zero.
int round_half_away(float x) {
    return x < 0.0f ? -static_cast<int>(-x + 0.5f) : static_cast<int>(x + 0.5f);
}

float field_degrees(GeoFields f) {
    float v = static_cast<float>(f.degrees) + static_cast<float>(f.minutes) / 60.0f +
              static_cast<float>(f.fraction) / 600000.0f;
    if (f.hemisphere == GPS_SOUTH || f.hemisphere == GPS_WEST) {
        v = -v;
    }
    return v;
}

}  // namespace

GeoPoint gps_position_from_fields(GeoFields latitude, GeoFields longitude) {
    return GeoPoint{field_degrees(latitude), field_degrees(longitude)};
}

GeoPoint gps_fix_position(const GpsFix *fix) {
    return gps_position_from_fields(
        GeoFields{fix->lat_degrees, fix->lat_minutes, fix->lat_fraction, fix->lat_hemisphere},
        GeoFields{fix->lon_degrees, fix->lon_minutes, fix->lon_fraction, fix->lon_hemisphere});
}

float gps_cos_deg(float x) {
        if (!(x < 90.0f)) {
        return 0.0f;
    }
    if (x < 0.0f) {
        x = 0.0f;  // callers pass an absolute value; a negative one is treated as 0
    }
    if (x >= 89.0f) {
        return kCosFine89[round_half_away((x - 89.0f) * 100.0f)];
    }
    if (x >= 80.0f) {
        return kCosFine80[round_half_away((x - 80.0f) * 10.0f)];
    }
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return kCosCoarse[i] + (kCosCoarse[i + 1] - kCosCoarse[i]) * f;
}

u64 gps_position_distance_sq(GeoPoint a, GeoPoint b) {
    const float c = gps_cos_deg(abs_f(a.latitude + b.latitude) * 0.5f);
    float dlon = b.longitude - a.longitude;
    if (abs_f(dlon) >= 180.0f) {
        dlon = abs_f(dlon) - 360.0f;
    }
    const float x = c * dlon;
    const float y = b.latitude - a.latitude;
    const float d2 = (x * x + y * y) * GPS_METRES_PER_DEGREE_SQ;
    if (!(d2 < 18446744073709551616.0f)) {
        return ~u64{0};
    }
    return static_cast<u64>(d2);
}

u64 gps_isqrt64(u64 v) {
    u64 result = 0;
    u64 bit = u64{1} << 62;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (v >= result + bit) {
            v -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return result;
}

u64 gps_fix_distance(const GpsFix *a, const GpsFix *b) {
    return gps_isqrt64(gps_position_distance_sq(gps_fix_position(a), gps_fix_position(b)));
}

u16 gps_position_bearing(GeoPoint a, GeoPoint b) {
    const float c = gps_cos_deg(abs_f(a.latitude + b.latitude) * 0.5f);
    float dlon = b.longitude - a.longitude;
    if (dlon >= 180.0f) {
        dlon -= 360.0f;
    } else if (dlon <= -180.0f) {
        dlon += 360.0f;
    }
    const float x = dlon * c;
    const float y = b.latitude - a.latitude;
    if (abs_f(x) <= 1.1920929e-7f) {
        return y >= 0.0f ? 0 : 180;
    }
    const float alpha =
        static_cast<float>(atan_nonneg(abs_d(static_cast<double>(y) / x)) * 180.0 / kPi);
    float bearing;
    if (x >= 0.0f) {
        bearing = y >= 0.0f ? 90.0f - alpha : 90.0f + alpha;
    } else {
        bearing = y >= 0.0f ? 270.0f + alpha : 270.0f - alpha;
    }
    return static_cast<u16>(round_half_away(bearing));
}

u16 gps_fix_bearing(const GpsFix *a, const GpsFix *b) {
    return gps_position_bearing(gps_fix_position(a), gps_fix_position(b));
}

GeoPoint loc_pos_to_float(const LocPosRecord *latitude, const LocPosRecord *longitude) {
    auto fields = [](const LocPosRecord *r) {
        return GeoFields{r->degrees, r->minutes, r->fraction, r->hemisphere};
    };
    return gps_position_from_fields(fields(latitude), fields(longitude));
}

u64 loc_pos_distance(GeoPoint a, GeoPoint b) { return gps_position_distance_sq(a, b); }
