#version 440
// Blurs the backdrop copy of a frosted panel. Runs at a fraction of the panel's size: 5x5 taps
// with binomial weights, each tap read from the mipmap level whose texels are about one tap
// apart, so the halved-resolution copy is averaged rather than point-sampled (no shimmer while
// the content behind scrolls).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 tapStep; // between neighbouring taps, in texture coordinates
    float lodBias;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    const float weights[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            vec2 offset = vec2(float(i - 2), float(j - 2)) * tapStep;
            sum += weights[i] * weights[j] * texture(source, qt_TexCoord0 + offset, lodBias);
        }
    }
    fragColor = sum * qt_Opacity;
}
