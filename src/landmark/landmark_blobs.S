/* The landmark model, carried in the library as read-only data. */
    .section .rodata
    .balign 64
    .globl qrn_landmark_thresholds
    .hidden qrn_landmark_thresholds
qrn_landmark_thresholds:
    .incbin "landmark_thresholds.bin"
    .globl qrn_landmark_thresholds_end
    .hidden qrn_landmark_thresholds_end
qrn_landmark_thresholds_end:
    .balign 16
    .globl qrn_landmark_model
    .hidden qrn_landmark_model
qrn_landmark_model:
    .incbin "landmark_model.zbin"
    .globl qrn_landmark_model_end
    .hidden qrn_landmark_model_end
qrn_landmark_model_end:
    /* The size of the packed model, so that no code subtracts the symbols. */
    .balign 8
    .globl qrn_landmark_model_bytes
    .hidden qrn_landmark_model_bytes
qrn_landmark_model_bytes:
    .quad qrn_landmark_model_end - qrn_landmark_model
    .section .note.GNU-stack,"",%progbits
