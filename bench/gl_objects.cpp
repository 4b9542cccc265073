// A counter of the GL objects a Qt Quick program creates, to preload into it (LD_PRELOAD): each
// shader program, texture, framebuffer and renderbuffer as it is made and deleted, with the
// number alive after it, written as one line to GL_OBJECTS_LOG (standard error without it):
//   <pid> program+ <id> alive <n>      <pid> texture <w>x<h> format <hex>
//   <pid> framebuffer+ alive <n>       <pid> renderbuffer <w>x<h> samples <s> format <hex>
// With GL_OBJECTS_SHADERS=DIR, the source of every shader compiled from source goes to
// DIR/<pid>-<n>.glsl, and "shader <id> <file>" and "attach <program> <shader>" lines tell which
// program uses it (a program loaded from Qt's or Mesa's disk cache has no source: clear
// XDG_CACHE_HOME, or set QT_DISABLE_SHADER_DISK_CACHE=1 and MESA_SHADER_CACHE_DISABLE=true).
//
// Qt resolves GL entry points through glXGetProcAddress; this library answers that call and
// hands out counting wrappers of the functions above. The figures it gives are counts and
// sizes; it measures no memory and changes nothing the program draws.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef unsigned int GLenum;
typedef void (*Function)(void);

static Function (*realGetProcAddress)(const unsigned char *);

static FILE *log_file(void)
{
    static FILE *file;
    if (!file) {
        const char *path = getenv("GL_OBJECTS_LOG");
        file = path ? std::fopen(path, "a") : nullptr;
        if (!file)
            file = stderr;
        std::setvbuf(file, nullptr, _IOLBF, 0);
    }
    return file;
}

#define LOG(...)                                                                                  \
    do {                                                                                          \
        fprintf(log_file(), "%d ", (int)getpid());                                                \
        fprintf(log_file(), __VA_ARGS__);                                                         \
    } while (0)

static int programs, framebuffers, textures, shaders;

static GLuint (*realCreateProgram)(void);
static GLuint createProgram(void)
{
    const GLuint program = realCreateProgram();
    LOG("program+ %u alive %d\n", program, ++programs);
    return program;
}

static void (*realDeleteProgram)(GLuint);
static void deleteProgram(GLuint program)
{
    if (program)
        LOG("program- %u alive %d\n", program, --programs);
    realDeleteProgram(program);
}

static void (*realShaderSource)(GLuint, GLsizei, const char *const *, const GLint *);
static void shaderSource(GLuint shader, GLsizei count, const char *const *text,
                         const GLint *lengths)
{
    const char *folder = getenv("GL_OBJECTS_SHADERS");
    if (folder) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%d-%03d.glsl", folder, (int)getpid(), ++shaders);
        FILE *file = fopen(path, "w");
        if (file) {
            for (GLsizei i = 0; i < count; ++i) {
                if (lengths && lengths[i] >= 0)
                    fwrite(text[i], 1, (size_t)lengths[i], file);
                else
                    fputs(text[i], file);
            }
            fclose(file);
            LOG("shader %u %s\n", shader, path);
        }
    }
    realShaderSource(shader, count, text, lengths);
}

static void (*realAttachShader)(GLuint, GLuint);
static void attachShader(GLuint program, GLuint shader)
{
    if (getenv("GL_OBJECTS_SHADERS"))
        LOG("attach %u %u\n", program, shader);
    realAttachShader(program, shader);
}

static void (*realGenTextures)(GLsizei, GLuint *);
static void genTextures(GLsizei count, GLuint *names)
{
    realGenTextures(count, names);
    textures += count;
    LOG("texture+ alive %d\n", textures);
}

static void (*realDeleteTextures)(GLsizei, const GLuint *);
static void deleteTextures(GLsizei count, const GLuint *names)
{
    textures -= count;
    LOG("texture- alive %d\n", textures);
    realDeleteTextures(count, names);
}

static void (*realTexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                              const void *);
static void texImage2D(GLenum target, GLint level, GLint format, GLsizei width, GLsizei height,
                       GLint border, GLenum dataFormat, GLenum type, const void *data)
{
    if (level == 0)
        LOG("texture %dx%d format %x\n", width, height, (unsigned)format);
    realTexImage2D(target, level, format, width, height, border, dataFormat, type, data);
}

static void (*realTexStorage2D)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
static void texStorage2D(GLenum target, GLsizei levels, GLenum format, GLsizei width,
                         GLsizei height)
{
    LOG("texture %dx%d format %x levels %d\n", width, height, format, levels);
    realTexStorage2D(target, levels, format, width, height);
}

static void (*realGenFramebuffers)(GLsizei, GLuint *);
static void genFramebuffers(GLsizei count, GLuint *names)
{
    realGenFramebuffers(count, names);
    framebuffers += count;
    LOG("framebuffer+ alive %d\n", framebuffers);
}

static void (*realDeleteFramebuffers)(GLsizei, const GLuint *);
static void deleteFramebuffers(GLsizei count, const GLuint *names)
{
    framebuffers -= count;
    LOG("framebuffer- alive %d\n", framebuffers);
    realDeleteFramebuffers(count, names);
}

static void (*realRenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
static void renderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height)
{
    LOG("renderbuffer %dx%d samples 1 format %x\n", width, height, format);
    realRenderbufferStorage(target, format, width, height);
}

static void (*realRenderbufferStorageMultisample)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
static void renderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum format,
                                           GLsizei width, GLsizei height)
{
    LOG("renderbuffer %dx%d samples %d format %x\n", width, height, samples, format);
    realRenderbufferStorageMultisample(target, samples, format, width, height);
}

#define WRAP(glName, real, wrapper)                                                               \
    if (strcmp((const char *)name, glName) == 0) {                                                \
        Function found = realGetProcAddress(name);                                                \
        if (!found)                                                                               \
            return found;                                                                         \
        real = reinterpret_cast<decltype(real)>(found);                                           \
        return reinterpret_cast<Function>(wrapper);                                               \
    }

extern "C" Function glXGetProcAddressARB(const unsigned char *name)
{
    if (!realGetProcAddress)
        realGetProcAddress = reinterpret_cast<decltype(realGetProcAddress)>(
            dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    if (!realGetProcAddress)
        return nullptr;
    WRAP("glCreateProgram", realCreateProgram, createProgram)
    WRAP("glDeleteProgram", realDeleteProgram, deleteProgram)
    WRAP("glShaderSource", realShaderSource, shaderSource)
    WRAP("glAttachShader", realAttachShader, attachShader)
    WRAP("glGenTextures", realGenTextures, genTextures)
    WRAP("glDeleteTextures", realDeleteTextures, deleteTextures)
    WRAP("glTexImage2D", realTexImage2D, texImage2D)
    WRAP("glTexStorage2D", realTexStorage2D, texStorage2D)
    WRAP("glGenFramebuffers", realGenFramebuffers, genFramebuffers)
    WRAP("glDeleteFramebuffers", realDeleteFramebuffers, deleteFramebuffers)
    WRAP("glRenderbufferStorage", realRenderbufferStorage, renderbufferStorage)
    WRAP("glRenderbufferStorageMultisample", realRenderbufferStorageMultisample,
         renderbufferStorageMultisample)
    return realGetProcAddress(name);
}

extern "C" Function glXGetProcAddress(const unsigned char *name)
{
    return glXGetProcAddressARB(name);
}
