/* Start-up code of the STM32G070RB: the vector table g_pfnVectors, Reset_Handler and the catch-all
 * Default_Handler. Exception and IRQ numbering as in ARMv6-M (entry n serves exception n, IRQ k is
 * entry 16 + k) and RM0454's vector table (docs/hardware/); memory symbols from
 * STM32G070RBTX_FLASH.ld beside this file.
 *
 * Every handler name except Reset_Handler is a weak alias of Default_Handler: a strong definition
 * of the same name anywhere in the image takes over its slot, everything else traps here. */

  .syntax unified
  .cpu cortex-m0plus
  .fpu softvfp
  .thumb

  .global g_pfnVectors
  .global Default_Handler

/* Reset: no interrupt can be taken yet (no source is enabled and PRIMASK is clear), and neither
 * .data nor .bss holds defined values until steps 3 and 4 have run, so SystemInit must not use
 * them. Registers: r0-r4 scratch, nothing needs preserving. */
  .section .text.Reset_Handler,"ax",%progbits
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  /* 1. The core already loaded SP from entry 0; load it again so a debugger's "jump to reset"
   *    starts from the same stack. */
  ldr r0, =_estack
  mov sp, r0

  /* 2. Device reset hook. */
  bl SystemInit

  /* 3. Copy .data from its load image: for (off = 0; _sdata + off < _edata; off += 4)
   *      *(_sdata + off) = *(_sidata + off);  The bounds are word-aligned by the linker script. */
  ldr r0, =_sdata
  ldr r1, =_edata
  ldr r2, =_sidata
  movs r3, #0
  b .Lcopy_data_test
.Lcopy_data_word:
  ldr r4, [r2, r3]
  str r4, [r0, r3]
  adds r3, r3, #4
.Lcopy_data_test:
  adds r4, r0, r3
  cmp r4, r1
  bcc .Lcopy_data_word          /* unsigned: below _edata */

  /* 4. Clear .bss: for (p = _sbss; p < _ebss; p += 4) *p = 0; */
  ldr r2, =_sbss
  ldr r4, =_ebss
  movs r3, #0
  b .Lzero_bss_test
.Lzero_bss_word:
  str r3, [r2]
  adds r2, r2, #4
.Lzero_bss_test:
  cmp r2, r4
  bcc .Lzero_bss_word

  /* 5. C library initialisation: pre-init table, _init, init table. */
  bl __libc_init_array

  /* 6. The application. */
  bl main

  /* 7. main is not meant to return; if it does, stay here. The termination table is never run. */
LoopForever:
  b LoopForever

  .size Reset_Handler, .-Reset_Handler
  .pool

/* Any exception or interrupt without a handler of its own: branch to itself forever, touching no
 * register and no memory, so a debugger finds the state of the moment it was taken (IPSR names the
 * exception). */
  .section .text.Default_Handler,"ax",%progbits
  .type Default_Handler, %function
Default_Handler:
  b Default_Handler
  .size Default_Handler, .-Default_Handler

/* The vector table: 46 words, entries 0-45. Reserved slots hold 0. The linker script places
 * .isr_vector first in flash (0x08000000), where the core fetches entries 0 and 1 at reset. */
  .section .isr_vector,"a",%progbits
  .type g_pfnVectors, %object
  .align 2
g_pfnVectors:
  .word _estack                            /*  0: initial main stack pointer */
  .word Reset_Handler                      /*  1: Reset */
  .word NMI_Handler                        /*  2: NMI */
  .word HardFault_Handler                  /*  3: HardFault */
  .word 0                                  /*  4: reserved */
  .word 0                                  /*  5: reserved */
  .word 0                                  /*  6: reserved */
  .word 0                                  /*  7: reserved */
  .word 0                                  /*  8: reserved */
  .word 0                                  /*  9: reserved */
  .word 0                                  /* 10: reserved */
  .word SVC_Handler                        /* 11: SVCall */
  .word 0                                  /* 12: reserved */
  .word 0                                  /* 13: reserved */
  .word PendSV_Handler                     /* 14: PendSV */
  .word SysTick_Handler                    /* 15: SysTick */
  .word WWDG_IRQHandler                    /* 16: IRQ 0 */
  .word 0                                  /* 17: IRQ 1, reserved */
  .word RTC_TAMP_IRQHandler                /* 18: IRQ 2 */
  .word FLASH_IRQHandler                   /* 19: IRQ 3 */
  .word RCC_IRQHandler                     /* 20: IRQ 4 */
  .word EXTI0_1_IRQHandler                 /* 21: IRQ 5 */
  .word EXTI2_3_IRQHandler                 /* 22: IRQ 6 */
  .word EXTI4_15_IRQHandler                /* 23: IRQ 7 */
  .word 0                                  /* 24: IRQ 8, reserved */
  .word DMA1_Channel1_IRQHandler           /* 25: IRQ 9 */
  .word DMA1_Channel2_3_IRQHandler         /* 26: IRQ 10 */
  .word DMA1_Ch4_7_DMAMUX1_OVR_IRQHandler  /* 27: IRQ 11 */
  .word ADC1_IRQHandler                    /* 28: IRQ 12 */
  .word TIM1_BRK_UP_TRG_COM_IRQHandler     /* 29: IRQ 13 */
  .word TIM1_CC_IRQHandler                 /* 30: IRQ 14 */
  .word 0                                  /* 31: IRQ 15, reserved */
  .word TIM3_IRQHandler                    /* 32: IRQ 16 */
  .word TIM6_IRQHandler                    /* 33: IRQ 17 */
  .word TIM7_IRQHandler                    /* 34: IRQ 18 */
  .word TIM14_IRQHandler                   /* 35: IRQ 19 */
  .word TIM15_IRQHandler                   /* 36: IRQ 20 */
  .word TIM16_IRQHandler                   /* 37: IRQ 21 */
  .word TIM17_IRQHandler                   /* 38: IRQ 22 */
  .word I2C1_IRQHandler                    /* 39: IRQ 23 */
  .word I2C2_IRQHandler                    /* 40: IRQ 24 */
  .word SPI1_IRQHandler                    /* 41: IRQ 25 */
  .word SPI2_IRQHandler                    /* 42: IRQ 26 */
  .word USART1_IRQHandler                  /* 43: IRQ 27 */
  .word USART2_IRQHandler                  /* 44: IRQ 28 */
  .word USART3_4_IRQHandler                /* 45: IRQ 29 */
  .size g_pfnVectors, .-g_pfnVectors

/* Weak binding: each name below is Default_Handler until something defines it. The symbol stays
 * a Thumb function (bit 0 set in the vector); `.type %notype` only keeps the assembler from
 * describing the alias as a function of its own in the debug information, which would give a
 * debugger a second location for every handler the application defines. */
  .macro default_to name
  .weak \name
  .thumb_set \name, Default_Handler
  .type \name, %notype
  .endm

  default_to NMI_Handler
  default_to HardFault_Handler
  default_to SVC_Handler
  default_to PendSV_Handler
  default_to SysTick_Handler
  default_to WWDG_IRQHandler
  default_to RTC_TAMP_IRQHandler
  default_to FLASH_IRQHandler
  default_to RCC_IRQHandler
  default_to EXTI0_1_IRQHandler
  default_to EXTI2_3_IRQHandler
  default_to EXTI4_15_IRQHandler
  default_to DMA1_Channel1_IRQHandler
  default_to DMA1_Channel2_3_IRQHandler
  default_to DMA1_Ch4_7_DMAMUX1_OVR_IRQHandler
  default_to ADC1_IRQHandler
  default_to TIM1_BRK_UP_TRG_COM_IRQHandler
  default_to TIM1_CC_IRQHandler
  default_to TIM3_IRQHandler
  default_to TIM6_IRQHandler
  default_to TIM7_IRQHandler
  default_to TIM14_IRQHandler
  default_to TIM15_IRQHandler
  default_to TIM16_IRQHandler
  default_to TIM17_IRQHandler
  default_to I2C1_IRQHandler
  default_to I2C2_IRQHandler
  default_to SPI1_IRQHandler
  default_to SPI2_IRQHandler
  default_to USART1_IRQHandler
  default_to USART2_IRQHandler
  default_to USART3_4_IRQHandler
