package com.qrn.facebeauty;

/**
 * A failed engine call. {@link #code()} is the engine's result code: 1 for a
 * missing engine or argument or a frame the engine refuses, 2 when the engine
 * cannot be initialised (for example a cascade file that does not load).
 */
public final class FaceBeautyException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** A missing (closed) engine, a missing argument or a refused frame. */
    public static final int INVALID_ARGUMENT = 1;
    /** Initialisation failed: the cascade did not load. */
    public static final int INIT_FAILED = 2;

    private final int code;

    public FaceBeautyException(int code, String message) {
        super(message + " (code " + code + ")");
        this.code = code;
    }

    /** The engine's result code. */
    public int code() {
        return code;
    }
}
