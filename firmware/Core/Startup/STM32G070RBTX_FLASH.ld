/* Memory layout of the nivara image on the STM32G070RB: 128 KB flash at 0x08000000, 36 KB RAM at
 * 0x20000000 (shared/hardware/stm32g070.md section 1 and its resolutions table).
 *
 * Flash: vector table first, then code, constants, unwind and initialisation tables, then the load
 * image of .data. RAM: .data, .bss, then a reservation for the heap and the main stack. The stack
 * grows down from _estack; _sbrk lets the heap grow up from _end to _estack - _Min_Stack_Size. The
 * reservation has no contents; it exists so that a link whose static data leaves less than
 * _Min_Heap_Size + _Min_Stack_Size free fails with "region `RAM' overflowed". */

ENTRY(Reset_Handler)

MEMORY
{
  RAM   (xrw) : ORIGIN = 0x20000000, LENGTH = 36K
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 128K
}

_estack = ORIGIN(RAM) + LENGTH(RAM);  /* 0x20009000, entry 0 of the vector table */
_Min_Heap_Size = 0x200;
_Min_Stack_Size = 0x400;

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } >FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text)
    *(.text*)
    *(.glue_7)
    *(.glue_7t)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
    _etext = .;
  } >FLASH

  .rodata :
  {
    . = ALIGN(4);
    KEEP(*(.rodata.kernel_debug_table)) /* read by debuggers, never by the code */
    *(.rodata)
    *(.rodata*)
    . = ALIGN(4);
  } >FLASH

  .ARM.extab :
  {
    . = ALIGN(4);
    *(.ARM.extab* .gnu.linkonce.armextab.*)
    . = ALIGN(4);
  } >FLASH

  .ARM :
  {
    . = ALIGN(4);
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
    . = ALIGN(4);
  } >FLASH

  .preinit_array :
  {
    . = ALIGN(4);
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array*))
    PROVIDE_HIDDEN(__preinit_array_end = .);
    . = ALIGN(4);
  } >FLASH

  .init_array :
  {
    . = ALIGN(4);
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    PROVIDE_HIDDEN(__init_array_end = .);
    . = ALIGN(4);
  } >FLASH

  .fini_array :
  {
    . = ALIGN(4);
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    PROVIDE_HIDDEN(__fini_array_end = .);
    . = ALIGN(4);
  } >FLASH

  /* Reset_Handler copies [_sdata, _edata) from _sidata word by word: all three are multiples of 4. */
  _sidata = LOADADDR(.data);

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data)
    *(.data*)
    *(.RamFunc)
    *(.RamFunc*)
    . = ALIGN(4);
    _edata = .;
  } >RAM AT> FLASH

  /* Cleared word by word by Reset_Handler: both bounds are multiples of 4. This and the reservation
   * below have no load image; AT>RAM keeps their load address equal to their run address, so no
   * program header claims flash for them. */
  . = ALIGN(4);
  .bss :
  {
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } >RAM AT>RAM

  /* Heap and main-stack reservation: checked by the RAM region's size, never loaded. */
  ._user_heap_stack :
  {
    . = ALIGN(8);
    PROVIDE(end = .);
    _end = .;
    . = . + _Min_Heap_Size;
    . = . + _Min_Stack_Size;
    . = ALIGN(8);
  } >RAM AT>RAM

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
