! List-directed reads of one case per input line, "<kind>|<text>", as gfortran does them.
! Prints the sign of iostat and the values read (reals as their bit patterns), so that the
! free-format reader can be compared byte for byte. Targets start at sentinel values, so
! a value left unchanged shows.
program listread_ref
  implicit none
  character(len=512) :: fin, line, text
  character(len=8) :: kind
  integer :: iu, ios, rd, bar
  real(kind=8) :: r8(3)
  real(kind=4) :: r4(3)
  integer(kind=4) :: i4(3)
  integer(kind=8) :: i8
  integer(kind=1) :: i1
  integer(kind=2) :: i2
  logical :: l(3)
  character(len=40) :: s(3)

  call get_command_argument(1, fin)
  open(newunit=iu, file=trim(fin), status='old', action='read')
  do
    read(iu, '(a)', iostat=rd) line
    if (rd /= 0) exit
    bar = index(line, '|')
    if (bar == 0) cycle
    kind = line(1:bar-1)
    text = line(bar+1:)
    r8 = -999.0d0
    r4 = -999.0
    i4 = -999
    i8 = -999
    i1 = -99
    i2 = -999
    l = .false.
    s = 'unset'
    select case (trim(kind))
    case ('r8')
      read(text, *, iostat=ios) r8(1)
      write(*, '(a,"|",i0,"|",z16.16)') trim(line), sgn(ios), r8(1)
    case ('r4')
      read(text, *, iostat=ios) r4(1)
      write(*, '(a,"|",i0,"|",z8.8)') trim(line), sgn(ios), r4(1)
    case ('i4')
      read(text, *, iostat=ios) i4(1)
      write(*, '(a,"|",i0,"|",i0)') trim(line), sgn(ios), i4(1)
    case ('i8')
      read(text, *, iostat=ios) i8
      write(*, '(a,"|",i0,"|",i0)') trim(line), sgn(ios), i8
    case ('i1')
      read(text, *, iostat=ios) i1
      write(*, '(a,"|",i0,"|",i0)') trim(line), sgn(ios), i1
    case ('i2')
      read(text, *, iostat=ios) i2
      write(*, '(a,"|",i0,"|",i0)') trim(line), sgn(ios), i2
    case ('l')
      read(text, *, iostat=ios) l(1)
      write(*, '(a,"|",i0,"|",l1)') trim(line), sgn(ios), l(1)
    case ('s')
      read(text, *, iostat=ios) s(1)
      write(*, '(a,"|",i0,"|[",a,"]")') trim(line), sgn(ios), trim(s(1))
    case ('3r8')
      read(text, *, iostat=ios) r8
      write(*, '(a,"|",i0,3("|",z16.16))') trim(line), sgn(ios), r8
    case ('3i4')
      read(text, *, iostat=ios) i4
      write(*, '(a,"|",i0,3("|",i0))') trim(line), sgn(ios), i4
    case ('3s')
      read(text, *, iostat=ios) s
      write(*, '(a,"|",i0,3("|[",a,"]"))') trim(line), sgn(ios), (trim(s(rd)), rd = 1, 3)
    case ('isl')
      read(text, *, iostat=ios) i4(1), s(1), l(1)
      write(*, '(a,"|",i0,"|",i0,"|[",a,"]|",l1)') trim(line), sgn(ios), i4(1), trim(s(1)), l(1)
    end select
  end do
  close(iu)
contains
  integer function sgn(i)
    integer, intent(in) :: i
    sgn = 0
    if (i > 0) sgn = 1
    if (i < 0) sgn = -1
  end function sgn
end program listread_ref
